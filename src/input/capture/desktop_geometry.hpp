#pragma once
// This computer's desktop as routing and injection see it, and the one conversion of outside
// coordinates to whole pixels.

#include "input/capture/routing_state.hpp"
#include "platform/display_list.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::input {

// Rounded half away from zero; NaN counts as 0 and huge values saturate, so no value from
// outside reaches an integer conversion it would overflow.
std::int32_t saturating_pixel(double value) noexcept;

// A fraction of a screen: NaN counts as 0, the rest is clamped to [0, 1].
double unit_fraction(double value) noexcept;

// The system's desktop; when it has no size, the union of the monitors; with none,
// (0, 0, 1920, 1080).
model::DesktopRect virtual_desktop_rect(platform::DisplayList& displays);
model::DesktopRect virtual_desktop_rect_of(
    const model::PixelRect& desktop, const std::vector<platform::MonitorInfo>& monitors);

// The point moved onto the monitor nearest to it (inside already: unchanged), whole pixels
// from the monitor's left to its right edge less one. Unchanged (rounded) without monitors.
model::PixelPosition clamp_to_monitor(
    model::PixelPosition point, const std::vector<platform::MonitorInfo>& monitors);
// The monitor nearest to the point (containing it first); none without monitors.
std::optional<platform::MonitorInfo> nearest_monitor(
    model::PixelPosition point, const std::vector<platform::MonitorInfo>& monitors);

// The pixel of a normalised position on the desktop: left + x × (width − 1), likewise down.
model::PixelPosition pixel_on_desktop(const model::DesktopRect& desktop, double x, double y) noexcept;

} // namespace velmora::input
