#pragma once
// This computer's screens in desktop pixels: the monitors, the whole desktop, the pointer.

#include "model/geometry.hpp"

#include <string>

namespace velmora::platform {

struct MonitorInfo {
    // Stable for as long as the monitor stays configured, across calls and restarts.
    std::string id;
    // The system's name for it; may be empty.
    std::string name;
    model::PixelRect rect;
    bool primary = false;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

} // namespace velmora::platform
