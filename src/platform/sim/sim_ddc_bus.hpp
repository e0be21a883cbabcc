#pragma once
// A DDC bus in memory, for tests: displays that answer, refuse or fail each operation as
// scripted, a detection that sees newly plugged displays only when asked to probe again, and
// the calls made, in order. Also the outputs behind each monitor of a scripted desktop.

#include "platform/ddc_bus.hpp"
#include "platform/monitor_connections.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::sim {

struct SimDdcMonitor {
    DdcDisplay display;
    DdcBrightness brightness { 0, 50, 100 };
    bool offers_brightness = true;
    // A text makes that operation fail with it.
    std::optional<std::string> open_failure;
    std::optional<std::string> capabilities_failure;
    std::optional<std::string> read_failure;
    std::optional<std::string> write_failure;
    std::optional<std::string> close_failure;
};

class SimDdcBus final : public DdcBus {
public:
    Result<std::vector<DdcDisplay>> displays(DdcDetection detection) override;
    Result<DdcHandle> open(const DdcDisplay& display) override;
    Result<bool> offers_brightness(DdcHandle handle) override;
    Result<DdcBrightness> read_brightness(DdcHandle handle) override;
    Result<void> write_brightness(DdcHandle handle, std::uint32_t value) override;
    Result<void> close(DdcHandle handle) override;

    // Connects a display; detection finds it on its first run or the next fresh one.
    void plug(SimDdcMonitor monitor);
    // Detection fails with `text` (none: it works again).
    void fail_detection(std::optional<std::string> text);
    std::optional<SimDdcMonitor> monitor(std::uint64_t token) const;
    // "detect cached", "detect fresh", "open 3", "capabilities 3", "read 3", "write 3 65", "close 3".
    std::vector<std::string> calls() const;
    std::size_t open_handles() const;

private:
    SimDdcMonitor* opened_locked(DdcHandle handle);

    mutable std::mutex m_mutex;
    std::vector<SimDdcMonitor> m_plugged;
    std::optional<std::vector<std::uint64_t>> m_detected;
    std::optional<std::string> m_detection_failure;
    std::map<DdcHandle, std::uint64_t> m_open;
    DdcHandle m_next_handle = 1;
    std::vector<std::string> m_calls;
};

class SimMonitorConnections final : public MonitorConnections {
public:
    Result<std::vector<MonitorConnection>> connections(std::string_view monitor_id) override;

    void set_monitor(std::string id, std::vector<MonitorConnection> outputs);
    void fail(std::optional<std::string> text);

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<MonitorConnection>, std::less<>> m_monitors;
    std::optional<std::string> m_failure;
};

} // namespace velmora::platform::sim
