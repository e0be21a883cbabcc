#pragma once
// Presence through the Internet relay: while the relay is connected, a heartbeat goes to every
// computer the relay reports online, at once when this computer's displays or paused state
// change and otherwise every 16 s. Each heartbeat is one Ping and Pong on a fresh relay link;
// the answer is recorded as the member's presence. The loop never waits for its heartbeats.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "discovery/heartbeat.hpp"
#include "network/network_context.hpp"

#include <memory>
#include <string>

namespace velmora::network {

// One heartbeat to `target` on a relay link of the control purpose (never the LAN), with this
// computer's displays and paused flag as they are now.
async::Task<Result<discovery::HeartbeatReply>> heartbeat_over_relay(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target);

// Ends without a trace unless the relay may carry control links and reports the device
// online; otherwise one bounded heartbeat, recorded on success, logged at debug on failure.
async::Task<void> relay_heartbeat_task(std::string device_id, std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context);

// Returns when the exiting flag is set.
async::Task<void> run_relay_presence_loop(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context);

} // namespace velmora::network
