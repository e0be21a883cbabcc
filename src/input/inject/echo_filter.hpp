#pragma once
// The first step of routing a hook event: what this program injected passes untouched (known
// by the backend, or inside its echo window), a pending warp home holds back the moves before
// it, and the remote pointer's hand-off notes the injected moves the hook has seen.

#include "core/input_view.hpp"
#include "evtap/hook_event.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"

#include <optional>

namespace velmora::input {

// The answer for an echo or an event the pending warp holds; none for an event to route.
std::optional<HookAnswer> echo_answer(const core::InputView& core, InputService& input,
    CaptureChannels& channels, const evtap::HookEvent& event);

} // namespace velmora::input
