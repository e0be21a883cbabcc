#include "platform/sim/sim_ddc_bus.hpp"

#include <algorithm>

namespace velmora::platform::sim {

Result<std::vector<DdcDisplay>> SimDdcBus::displays(DdcDetection detection)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(detection == DdcDetection::Fresh ? "detect fresh" : "detect cached");
    if (m_detection_failure) return ::velmora::fail(*m_detection_failure);
    if (detection == DdcDetection::Fresh || !m_detected) {
        m_detected.emplace();
        for (const SimDdcMonitor& monitor : m_plugged)
            m_detected->push_back(monitor.display.token);
    }
    std::vector<DdcDisplay> result;
    for (const SimDdcMonitor& monitor : m_plugged)
        if (std::find(m_detected->begin(), m_detected->end(), monitor.display.token) != m_detected->end())
            result.push_back(monitor.display);
    return result;
}

Result<DdcHandle> SimDdcBus::open(const DdcDisplay& display)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back("open " + std::to_string(display.token));
    auto found = std::find_if(m_plugged.begin(), m_plugged.end(),
        [&](const SimDdcMonitor& monitor) { return monitor.display.token == display.token; });
    if (found == m_plugged.end()) return ::velmora::fail("no such display on the bus");
    if (found->open_failure) return ::velmora::fail(*found->open_failure);
    const DdcHandle handle = m_next_handle++;
    m_open[handle] = display.token;
    return handle;
}

SimDdcMonitor* SimDdcBus::opened_locked(DdcHandle handle)
{
    auto open = m_open.find(handle);
    if (open == m_open.end()) return nullptr;
    auto found = std::find_if(m_plugged.begin(), m_plugged.end(),
        [&](const SimDdcMonitor& monitor) { return monitor.display.token == open->second; });
    return found == m_plugged.end() ? nullptr : &*found;
}

Result<bool> SimDdcBus::offers_brightness(DdcHandle handle)
{
    std::lock_guard lock(m_mutex);
    SimDdcMonitor* monitor = opened_locked(handle);
    if (monitor == nullptr) return ::velmora::fail("the display handle is not open");
    m_calls.push_back("capabilities " + std::to_string(monitor->display.token));
    if (monitor->capabilities_failure) return ::velmora::fail(*monitor->capabilities_failure);
    return monitor->offers_brightness;
}

Result<DdcBrightness> SimDdcBus::read_brightness(DdcHandle handle)
{
    std::lock_guard lock(m_mutex);
    SimDdcMonitor* monitor = opened_locked(handle);
    if (monitor == nullptr) return ::velmora::fail("the display handle is not open");
    m_calls.push_back("read " + std::to_string(monitor->display.token));
    if (monitor->read_failure) return ::velmora::fail(*monitor->read_failure);
    return monitor->brightness;
}

Result<void> SimDdcBus::write_brightness(DdcHandle handle, std::uint32_t value)
{
    std::lock_guard lock(m_mutex);
    SimDdcMonitor* monitor = opened_locked(handle);
    if (monitor == nullptr) return ::velmora::fail("the display handle is not open");
    m_calls.push_back("write " + std::to_string(monitor->display.token) + " " + std::to_string(value));
    if (monitor->write_failure) return ::velmora::fail(*monitor->write_failure);
    monitor->brightness.current = value;
    return {};
}

Result<void> SimDdcBus::close(DdcHandle handle)
{
    std::lock_guard lock(m_mutex);
    SimDdcMonitor* monitor = opened_locked(handle);
    if (monitor == nullptr) return ::velmora::fail("the display handle is not open");
    m_calls.push_back("close " + std::to_string(monitor->display.token));
    m_open.erase(handle);
    if (monitor->close_failure) return ::velmora::fail(*monitor->close_failure);
    return {};
}

void SimDdcBus::plug(SimDdcMonitor monitor)
{
    std::lock_guard lock(m_mutex);
    m_plugged.push_back(std::move(monitor));
}

void SimDdcBus::fail_detection(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_detection_failure = std::move(text);
}

std::optional<SimDdcMonitor> SimDdcBus::monitor(std::uint64_t token) const
{
    std::lock_guard lock(m_mutex);
    for (const SimDdcMonitor& monitor : m_plugged)
        if (monitor.display.token == token) return monitor;
    return std::nullopt;
}

std::vector<std::string> SimDdcBus::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::size_t SimDdcBus::open_handles() const
{
    std::lock_guard lock(m_mutex);
    return m_open.size();
}

Result<std::vector<MonitorConnection>> SimMonitorConnections::connections(std::string_view monitor_id)
{
    std::lock_guard lock(m_mutex);
    if (m_failure) return ::velmora::fail(*m_failure);
    auto found = m_monitors.find(monitor_id);
    if (found == m_monitors.end()) return std::vector<MonitorConnection> {};
    return found->second;
}

void SimMonitorConnections::set_monitor(std::string id, std::vector<MonitorConnection> outputs)
{
    std::lock_guard lock(m_mutex);
    m_monitors[std::move(id)] = std::move(outputs);
}

void SimMonitorConnections::fail(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

} // namespace velmora::platform::sim
