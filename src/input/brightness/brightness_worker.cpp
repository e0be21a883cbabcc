#include "input/brightness/brightness_worker.hpp"

#include "core/status_texts.hpp"

namespace velmora::input {

void apply_waiting_brightness(
    core::AppCore& core, BrightnessQueue& queue, platform::BrightnessControl& control)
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
            core::set_last_error(core, std::string(brightness_rejected_prefix) + stepped.error().message());
        else
            core::clear_last_error_with_prefix(core, brightness_rejected_clear);
    }
}

void run_brightness_worker(core::AppCore& core, BrightnessQueue& queue, platform::BrightnessControl& control,
    std::chrono::milliseconds exit_check)
{
    while (!core.is_exiting()) {
        if (queue.wake.receive_for(exit_check)) apply_waiting_brightness(core, queue, control);
        if (queue.wake.closed()) return;
    }
    queue.wake.close();
}

} // namespace velmora::input
