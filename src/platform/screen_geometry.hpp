#pragma once
// This computer's screens in desktop pixels: the monitors, the whole desktop, the pointer.

#include <cstdint>
#include <string>

namespace velmora::platform {

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct MonitorInfo {
    // Stable for as long as the monitor stays configured, across calls and restarts.
    std::string id;
    // The system's name for it; may be empty.
    std::string name;
    PixelRect rect;
    bool primary = false;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

} // namespace velmora::platform
