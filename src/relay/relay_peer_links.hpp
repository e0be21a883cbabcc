#pragma once
// What the relay client asks of the member links: to close a link that ran through the relay,
// and to greet a member whose relay session is ready.

#include "core/ports/network_port.hpp"

#include <memory>
#include <string>

namespace velmora::relay {

class RelayPeerLinks {
public:
    virtual ~RelayPeerLinks() = default;
    // Closes the member's live link when it runs through the relay.
    virtual void close_relay_link(const std::string& device_id) = 0;
    // A session to the member is ready: it gets the group and a heartbeat.
    virtual void greet_peer(const std::string& device_id) = 0;
};

// Through the network's own port.
std::shared_ptr<RelayPeerLinks> relay_peer_links(std::shared_ptr<core::NetworkPort> network);

} // namespace velmora::relay
