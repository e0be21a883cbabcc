#pragma once
// The members the relay reports online, as this computer's presence reads them. The relay
// client keeps them (relay/relay_presence.hpp) and hands this view to the core when the process
// is wired; without a relay client nobody is online there.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

class RelayPresenceView {
public:
    virtual ~RelayPresenceView() = default;
    virtual bool online(std::string_view device_id) const = 0;
    // Their device ids, in order.
    virtual std::vector<std::string> online_members() const = 0;
};

// Nobody online: for a process without a relay client.
std::shared_ptr<const RelayPresenceView> no_relay_presence();

} // namespace velmora::core
