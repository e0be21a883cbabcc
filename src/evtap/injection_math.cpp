#include "evtap/injection_math.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::evtap {
namespace {

// Far beyond any desktop, and far from the ends of 64-bit arithmetic.
constexpr double coordinate_limit = 0x1p52;

} // namespace

std::int64_t saturating_round(double value) noexcept
{
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(value, -coordinate_limit, coordinate_limit)));
}

std::expected<std::int32_t, SimulateError> scale_absolute_axis(
    double coordinate, std::int32_t origin, std::int32_t size) noexcept
{
    if (size <= 0) return std::unexpected(SimulateError {});
    const std::int64_t span = std::max<std::int64_t>(size - 1, 1);
    const std::int64_t offset = saturating_round(coordinate) - origin;
    if (offset < 0) return 0;
    return static_cast<std::int32_t>(std::min(offset, span) * 65535 / span);
}

std::expected<AbsoluteMove, SimulateError> scale_absolute_move(
    Move move, const VirtualDesktop& desktop) noexcept
{
    const auto x = scale_absolute_axis(move.x, desktop.left, desktop.width);
    const auto y = scale_absolute_axis(move.y, desktop.top, desktop.height);
    if (!x || !y) return std::unexpected(SimulateError {});
    return AbsoluteMove { *x, *y };
}

std::expected<model::PixelPoint, SimulateError> clamp_move_to_desktop(
    Move move, const VirtualDesktop& desktop) noexcept
{
    if (desktop.width <= 0 || desktop.height <= 0) return std::unexpected(SimulateError {});
    const auto clamp_axis = [](double coordinate, std::int32_t origin, std::int32_t size) {
        const std::int64_t last = std::int64_t { origin } + size - 1;
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(saturating_round(coordinate), origin, last));
    };
    return model::PixelPoint { clamp_axis(move.x, desktop.left, desktop.width),
        clamp_axis(move.y, desktop.top, desktop.height) };
}

std::expected<WheelSteps, SimulateError> wheel_steps(Wheel wheel) noexcept
{
    const auto fits = [](std::int64_t count) {
        return count >= -wheel_notch_injection_limit && count <= wheel_notch_injection_limit;
    };
    if (!fits(wheel.delta_x) || !fits(wheel.delta_y)) return std::unexpected(SimulateError {});
    WheelSteps steps;
    if (wheel.delta_x != 0)
        steps.steps[steps.count++]
            = { WheelAxis::Horizontal, static_cast<std::int16_t>(wheel.delta_x * wheel_units_per_notch) };
    if (wheel.delta_y != 0)
        steps.steps[steps.count++]
            = { WheelAxis::Vertical, static_cast<std::int16_t>(wheel.delta_y * wheel_units_per_notch) };
    return steps;
}

} // namespace velmora::evtap
