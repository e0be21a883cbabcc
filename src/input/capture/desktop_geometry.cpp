#include "input/capture/desktop_geometry.hpp"

#include "evtap/injection_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::input {
namespace {

constexpr model::DesktopRect fallback_desktop { 0.0, 0.0, 1920.0, 1080.0 };

double squared_distance(model::PixelPosition point, const model::PixelRect& rect)
{
    const double left = rect.left, top = rect.top;
    const double right = left + rect.width, bottom = top + rect.height;
    const double dx = point.x < left ? left - point.x : (point.x >= right ? point.x - (right - 1) : 0.0);
    const double dy = point.y < top ? top - point.y : (point.y >= bottom ? point.y - (bottom - 1) : 0.0);
    return dx * dx + dy * dy;
}

} // namespace

std::int32_t saturating_pixel(double value) noexcept
{
    const std::int64_t rounded = evtap::saturating_round(value);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        rounded, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

double unit_fraction(double value) noexcept
{
    if (std::isnan(value)) return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

model::DesktopRect virtual_desktop_rect_of(
    const model::PixelRect& desktop, const std::vector<platform::MonitorInfo>& monitors)
{
    if (desktop.width > 0 && desktop.height > 0)
        return { double(desktop.left), double(desktop.top), double(desktop.width), double(desktop.height) };
    bool any = false;
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& monitor : monitors) {
        const std::int64_t l = monitor.rect.left, t = monitor.rect.top;
        const std::int64_t r = l + monitor.rect.width, b = t + monitor.rect.height;
        if (!any) {
            left = l, top = t, right = r, bottom = b;
            any = true;
            continue;
        }
        left = std::min(left, l), top = std::min(top, t), right = std::max(right, r),
        bottom = std::max(bottom, b);
    }
    if (!any || right <= left || bottom <= top) return fallback_desktop;
    return { double(left), double(top), double(right - left), double(bottom - top) };
}

model::DesktopRect virtual_desktop_rect(platform::DisplayList& displays)
{
    const auto desktop = displays.desktop_rect();
    if (desktop.width > 0 && desktop.height > 0) return virtual_desktop_rect_of(desktop, {});
    auto monitors = displays.monitors();
    return virtual_desktop_rect_of(desktop, monitors ? *monitors : std::vector<platform::MonitorInfo> {});
}

std::optional<platform::MonitorInfo> nearest_monitor(
    model::PixelPosition point, const std::vector<platform::MonitorInfo>& monitors)
{
    const platform::MonitorInfo* best = nullptr;
    double best_distance = 0.0;
    for (const auto& monitor : monitors) {
        if (monitor.rect.width == 0 || monitor.rect.height == 0) continue;
        const double distance = squared_distance(point, monitor.rect);
        if (!best || distance < best_distance) best = &monitor, best_distance = distance;
    }
    if (!best) return std::nullopt;
    return *best;
}

model::PixelPosition clamp_to_monitor(
    model::PixelPosition point, const std::vector<platform::MonitorInfo>& monitors)
{
    const model::PixelPosition whole { double(saturating_pixel(point.x)), double(saturating_pixel(point.y)) };
    const auto monitor = nearest_monitor(whole, monitors);
    if (!monitor) return whole;
    const double left = monitor->rect.left, top = monitor->rect.top;
    return { std::clamp(whole.x, left, left + monitor->rect.width - 1.0),
        std::clamp(whole.y, top, top + monitor->rect.height - 1.0) };
}

model::PixelPosition pixel_on_desktop(const model::DesktopRect& desktop, double x, double y) noexcept
{
    return { desktop.left + unit_fraction(x) * std::max(desktop.width - 1.0, 0.0),
        desktop.top + unit_fraction(y) * std::max(desktop.height - 1.0, 0.0) };
}

} // namespace velmora::input
