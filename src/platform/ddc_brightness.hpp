#pragma once
// Brightness over DDC/CI for the monitors that offer it, then the built-in panel's control for
// the rest. A monitor of the desktop is tied to the displays on the DDC buses by its outputs'
// EDIDs, or by connector where no EDID tells them apart.

#include "base/clock.hpp"
#include "platform/brightness_control.hpp"
#include "platform/ddc_bus.hpp"
#include "platform/monitor_connections.hpp"

#include <chrono>
#include <memory>
#include <span>
#include <vector>

namespace velmora::platform {

struct DdcBrightnessConfig {
    // A monitor that matches none of the displays found so far makes the buses probed again,
    // at most this often: probing can take seconds.
    std::chrono::milliseconds redetect_interval { 30'000 };
    DdcBusLimits bus;
};

// The displays on the buses that sit behind these outputs, in bus order. An output's EDID
// picks the displays that sent the same one; identical monitors sharing an EDID are told apart
// by connector. An output without an EDID match is matched by connector alone.
std::vector<DdcDisplay> ddc_displays_behind(
    std::span<const MonitorConnection> outputs, std::span<const DdcDisplay> displays);

// `built_in_panels` serves whatever DDC/CI does not change.
std::unique_ptr<BrightnessControl> make_ddc_brightness(std::unique_ptr<DdcBus> bus,
    std::unique_ptr<MonitorConnections> connections, std::unique_ptr<BrightnessControl> built_in_panels,
    const MonotonicClock& clock, DdcBrightnessConfig config = {});

} // namespace velmora::platform
