#include "input/brightness/brightness_worker.hpp"

namespace velmora::input {

void apply_waiting_brightness(
    const core::CoreReports& reports, BrightnessQueue& queue, platform::BrightnessControl& control)
{
    for (;;) {
        std::optional<BrightnessRequest> request;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.waiting.empty()) return;
            request = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        if (auto stepped = control.step_brightness(request->monitor_id, request->up); !stepped)
            reports.set_last_error(std::string(brightness_rejected_prefix) + stepped.error().message());
        else
            reports.clear_last_error_with_prefix(brightness_rejected_clear);
    }
}

void run_brightness_worker(const async::StopFlag& exit_requested, const core::CoreReports& reports,
    BrightnessQueue& queue, platform::BrightnessControl& control, std::chrono::milliseconds exit_check)
{
    while (!exit_requested.stop_requested()) {
        if (queue.wake.receive_for(exit_check)) apply_waiting_brightness(reports, queue, control);
        if (queue.wake.closed()) return;
    }
    queue.wake.close();
}

} // namespace velmora::input
