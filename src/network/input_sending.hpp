#pragma once
// What input sharing takes from the network, as plain functions: the real-time send its
// forwarding task awaits, and the remote-view proposal its injection worker starts when input
// moves to a computer and remote view is on.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "network/network_context.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::network {

// The target's id is borrowed: the caller awaits the send while it holds the id.
using RealtimeSender = std::function<async::Task<Result<void>>(
    std::shared_ptr<core::AppCore>, std::string_view target, model::DatagramEvent event)>;
RealtimeSender realtime_sender(std::shared_ptr<const NetworkContext> context);

// Starts propose_remote_view on the core's tasks and returns at once.
std::function<void(std::shared_ptr<core::AppCore>, std::string target)> remote_view_proposer(
    std::shared_ptr<const NetworkContext> context);

} // namespace velmora::network
