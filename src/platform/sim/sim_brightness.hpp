#pragma once
// Brightness in memory, for tests: monitors with a control range, or without one, and the
// steps asked for.

#include "platform/brightness_control.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::platform::sim {

struct SimMonitorBrightness {
    std::uint32_t minimum = 0;
    std::uint32_t current = 50;
    std::uint32_t maximum = 100;
};

class SimBrightness final : public BrightnessControl {
public:
    Result<void> step_brightness(std::string_view monitor_id, bool up) override;

    void set_monitor(std::string id, SimMonitorBrightness brightness);
    // Steps on this monitor fail with `text` (none: they work again).
    void fail_monitor(std::string id, std::optional<std::string> text);
    std::optional<SimMonitorBrightness> monitor(const std::string& id) const;
    std::size_t steps() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, SimMonitorBrightness, std::less<>> m_monitors;
    std::map<std::string, std::string, std::less<>> m_failures;
    std::size_t m_steps = 0;
};

} // namespace velmora::platform::sim
