#pragma once
// Every coordinate space as its own type, so that a value of one cannot be passed as another:
// whole desktop pixels (what the system reports: monitors, the pointer), fractional desktop
// pixels (the hooks' positions), fractions of a computer's whole desktop, and layout cells.

#include <compare>
#include <cstdint>

namespace velmora::model {

// A point in whole desktop pixels; the desktop's origin may lie left of or above (0, 0).
struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// A rectangle in whole desktop pixels.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A point in desktop pixels as the hooks report it: fractional, and possibly past an edge.
struct PixelPosition {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PixelPosition&, const PixelPosition&) = default;
};

// The whole desktop in the same fractional pixels.
struct DesktopRect {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

// A point as a fraction of a computer's whole desktop: (0, 0) its top-left corner, (1, 1) its
// bottom-right one.
struct NormalPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const NormalPoint&, const NormalPoint&) = default;
};

// A part of a computer's whole desktop in the same fractions.
struct NormalRect {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const NormalRect&, const NormalRect&) = default;
};

// A cell of the group layout's display grid.
struct LayoutCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend auto operator<=>(const LayoutCell&, const LayoutCell&) = default;
};

} // namespace velmora::model
