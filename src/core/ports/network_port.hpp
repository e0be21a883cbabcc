#pragma once
// What the core asks of the network and discovery: sends to members and peers, and the
// discovery record. Implemented by the network library; the core never opens a link itself.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/lan_peer.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "protocol/wire/wire_message.hpp"

#include <optional>
#include <string>

namespace velmora::core {

class NetworkPort {
public:
    virtual ~NetworkPort() = default;

    // One message to a trusted member on a fresh secure link, which is closed afterwards.
    virtual async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message)
        = 0;
    // One message to a computer by its LAN record; needs no trust of the receiver.
    virtual async::Task<Result<void>> send_one_shot(LanPeer peer, protocol::WireMessage message) = 0;
    // The message to every other member at once; returns when every send has ended. Failures
    // are logged by the network, never returned.
    virtual async::Task<void> fan_out_message(protocol::WireMessage message) = 0;
    // GroupSync of `package` (the current group when none) to every other member.
    virtual async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) = 0;
    // Restarts the advertisement so it carries the current name, group and paused flag.
    virtual void refresh_discovery() = 0;
    // Closes the member's live real-time link when it runs on `path` (LAN covers IPv4 and IPv6),
    // so that traffic moves to the other path. The network overrides it; nothing to close here.
    virtual void close_peer_link_on_path(std::string member_id, model::ConnectionPath path)
    {
        (void)member_id;
        (void)path;
    }
    // A relay session to the member has just been set up: the group goes to it (within its
    // cool-down) and one heartbeat runs over the new path at once; nothing waits for either.
    virtual void greet_relay_peer(std::string member_id) { (void)member_id; }
    // A sign that the member quit: its kept link ended by an orderly close, or it withdrew its
    // advertisement. Unless it shows up again at once, it stops counting as reachable on the
    // local network now, not when its contact lapses. The network overrides it.
    virtual void check_member_departure(std::string member_id) { (void)member_id; }
    // Ends the advertisement and the browsers (exit path; a second call does nothing).
    virtual void stop_discovery() = 0;
};

} // namespace velmora::core
