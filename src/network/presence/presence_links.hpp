#pragma once
// What presence asks of the network's links: whether and how a heartbeat may take the relay,
// and moving a member's real-time stream off the LAN when the LAN stops answering.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "protocol/secure/secure_link.hpp"

#include <string>

namespace velmora::network {

class PresenceLinks {
public:
    virtual ~PresenceLinks() = default;
    // A control link may take the relay now: the group's fallback, or a relay hold.
    virtual bool relay_allowed_for_control() const = 0;
    // A fresh relay link of the control purpose to the member, never the LAN.
    virtual async::Task<Result<secure::SecureLink>> open_relay_control_link(std::string member_id) = 0;
    // The member's kept real-time link on the LAN closes, so its next event takes the relay.
    virtual void close_lan_link(std::string member_id) = 0;
};

} // namespace velmora::network
