#pragma once
// Input coming home to this computer when the routing does not take it there: a send to the
// computer that has it failed, and the person's releases of what this program pressed here
// for them as input came home.

#include "core/input_view.hpp"
#include "evtap/hook_event.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"
#include "model/geometry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::input {

inline constexpr std::string_view input_returned_prefix = "Input returned to this computer: ";
inline constexpr std::string_view input_returned_clear = "Input returned to this computer:";

// A send to `target` failed: input comes home (when `target` still has it), the notice names the
// computer, and what the user still holds goes down on this computer. Nothing goes to `target`.
void return_input_after_send_failure(const core::InputView& core, InputService& input,
    CaptureChannels& channels, const std::string& target, std::string_view error);

// Takes input home only while `expected` is still the target; the centre pixel when it did.
std::optional<model::PixelPosition> reclaim_input_from(InputRoutingState& state, const std::string& expected);

// What a key or button release lets go of; none for any other event.
std::optional<core::HeldInput> released_input(const evtap::HookEvent& event);

// The person's release of what was pressed here for them, queued behind that press; false when
// the worker stopped. Called with the routing state locked.
bool release_persons_input_at_home(
    InputRoutingState& state, InputService& input, const evtap::HookEvent& event);

} // namespace velmora::input
