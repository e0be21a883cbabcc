#pragma once
// What ties one of the desktop's monitors to the hardware behind it: the outputs that drive it,
// each with its connector name and EDID.

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct MonitorConnection {
    // The output's name as the display server gives it ("DP-1", "HDMI-A-0").
    std::string connector;
    // The EDID the monitor sent on that output, empty when the server has none.
    std::vector<std::uint8_t> edid;
};

class MonitorConnections {
public:
    virtual ~MonitorConnections() = default;
    // The outputs behind the monitor of this id (the display list's id); an empty list for a
    // monitor that no output drives, an error when the monitors cannot be read.
    virtual Result<std::vector<MonitorConnection>> connections(std::string_view monitor_id) = 0;
};

} // namespace velmora::platform
