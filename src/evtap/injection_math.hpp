#pragma once
// The arithmetic of injecting pointer moves and wheel turns, shared by every backend.

#include "evtap/hook_error.hpp"
#include "evtap/hook_event.hpp"
#include "model/geometry.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>

namespace velmora::evtap {

// The whole desktop in pixels; the origin may be negative (monitors left of or above the
// primary one).
struct VirtualDesktop {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const VirtualDesktop&, const VirtualDesktop&) = default;
};

// A coordinate rounded half away from zero; NaN gives 0 and huge values saturate, so a value
// from outside never reaches an integer conversion it would overflow.
std::int64_t saturating_round(double value) noexcept;

// A move as absolute injection wants it: each axis scaled so the desktop's first pixel is 0 and
// its last 65535; coordinates outside are clamped to the edge.
struct AbsoluteMove {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const AbsoluteMove&, const AbsoluteMove&) = default;
};

std::expected<std::int32_t, SimulateError> scale_absolute_axis(
    double coordinate, std::int32_t origin, std::int32_t size) noexcept;
std::expected<AbsoluteMove, SimulateError> scale_absolute_move(
    Move move, const VirtualDesktop& desktop) noexcept;

// The same move as whole desktop pixels, clamped to the desktop (for backends that take pixels).
std::expected<model::PixelPoint, SimulateError> clamp_move_to_desktop(
    Move move, const VirtualDesktop& desktop) noexcept;

enum class WheelAxis : std::uint8_t { Horizontal, Vertical };

// One wheel input: the turn in the platform's units of 120 per notch.
struct WheelStep {
    WheelAxis axis = WheelAxis::Vertical;
    std::int16_t amount = 0;
    friend bool operator==(const WheelStep&, const WheelStep&) = default;
};

inline constexpr std::int64_t wheel_units_per_notch = 120;
// The largest count whose amount still fits a signed 16-bit field.
inline constexpr std::int64_t wheel_notch_injection_limit = INT16_MAX / wheel_units_per_notch;

// Up to two steps, the horizontal one first; none for (0, 0). A count beyond
// ±wheel_notch_injection_limit on either axis fails the whole event before anything is sent, so
// half of a turn is never injected.
struct WheelSteps {
    std::array<WheelStep, 2> steps {};
    std::size_t count = 0;
    const WheelStep* begin() const { return steps.data(); }
    const WheelStep* end() const { return steps.data() + count; }
};
std::expected<WheelSteps, SimulateError> wheel_steps(Wheel wheel) noexcept;

} // namespace velmora::evtap
