#pragma once
// The brightness worker ("velmora-brightness"): brightness keys from the controlling computer
// become steps on the display under this computer's pointer. The injection worker queues the
// requests; this thread applies them, so a slow monitor never holds up injected input.

#include "base/async/program_thread.hpp"
#include "core/core_reports.hpp"
#include "input/inject/injection_worker.hpp"
#include "platform/brightness_control.hpp"

#include <chrono>

namespace velmora::input {

inline constexpr std::string_view brightness_rejected_clear = "Remote brightness control was rejected:";

// Applies every waiting request in order: a failure becomes the notice, a success clears only
// this worker's notice.
void apply_waiting_brightness(
    const core::CoreReports& reports, BrightnessQueue& queue, platform::BrightnessControl& control);

// Waits for wake-ups until `exit_requested` (the core's), then closes the wake channel so
// producers learn it. The exit interrupts the wait where the starter registers it; `exit_check`
// bounds it else.
void run_brightness_worker(const async::StopFlag& exit_requested, const core::CoreReports& reports,
    BrightnessQueue& queue, platform::BrightnessControl& control,
    std::chrono::milliseconds exit_check = std::chrono::minutes(1));

} // namespace velmora::input
