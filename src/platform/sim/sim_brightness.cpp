#include "platform/sim/sim_brightness.hpp"

namespace velmora::platform::sim {

Result<void> SimBrightness::step_brightness(std::string_view monitor_id, bool up)
{
    std::lock_guard lock(m_mutex);
    ++m_steps;
    if (auto failure = m_failures.find(monitor_id); failure != m_failures.end()) return fail(failure->second);
    auto found = m_monitors.find(monitor_id);
    if (found == m_monitors.end()) return fail("the selected display does not expose DDC brightness control");
    auto& monitor = found->second;
    const auto value = ranged_brightness_step(monitor.minimum, monitor.current, monitor.maximum, up);
    if (!value) return fail("the selected display does not expose DDC brightness control");
    monitor.current = *value;
    return {};
}

void SimBrightness::set_monitor(std::string id, SimMonitorBrightness brightness)
{
    std::lock_guard lock(m_mutex);
    m_monitors[std::move(id)] = brightness;
}

void SimBrightness::fail_monitor(std::string id, std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    if (text)
        m_failures[std::move(id)] = std::move(*text);
    else
        m_failures.erase(id);
}

std::optional<SimMonitorBrightness> SimBrightness::monitor(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_monitors.find(id);
    if (found == m_monitors.end()) return std::nullopt;
    return found->second;
}

std::size_t SimBrightness::steps() const
{
    std::lock_guard lock(m_mutex);
    return m_steps;
}

} // namespace velmora::platform::sim
