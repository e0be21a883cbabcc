#pragma once
// The forwarding task: the one reader of the discrete-input channel and the two watches. It
// sends each input to its target as a real-time event, one send at a time, keys and buttons
// ahead of pointer moves; brings input home when a send fails; and hands the remote-view cursor
// to this computer's front end. Sending is off the hook threads, so a slow link never delays
// the hooks.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"
#include "model/realtime/datagram_payload.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::input {

// One real-time event to one computer (the network's send_realtime_event, or a test's). The
// target's id is borrowed, so that an event costs no copy of it: the caller awaits the send
// while it holds the id.
using RealtimeSend = std::function<async::Task<Result<void>>(
    std::shared_ptr<core::AppCore>, std::string_view target, model::DatagramEvent event)>;

// Runs until the discrete-input channel or a watch closes (or the task is cancelled).
async::Task<void> forward_input_task(std::shared_ptr<core::AppCore> core, std::shared_ptr<InputService> input,
    std::shared_ptr<CaptureChannels> channels, RealtimeSend send);

// What start_input_capture calls to start the task on the core's task set. Held only until the
// capture starts, so it keeps `core` no longer.
std::function<void(std::shared_ptr<CaptureChannels>)> forwarding_starter(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<InputService> input, RealtimeSend send);

} // namespace velmora::input
