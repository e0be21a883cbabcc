#include "model/input/remote_input.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::model {

bool is_release(const RemoteInput& input)
{
    if (const auto* key = std::get_if<KeyInput>(&input)) return !key->down;
    if (const auto* button = std::get_if<ButtonInput>(&input)) return !button->down;
    return false;
}

std::optional<NormalizedPosition> NormalizedPosition::from_fractions(double x, double y) noexcept
{
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return NormalizedPosition(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

WheelNotches saturate_wheel_notches(const WheelInput& wheel) noexcept
{
    const auto saturate = [](std::int64_t delta) {
        return static_cast<std::int32_t>(std::clamp(delta, -wheel_notch_limit, wheel_notch_limit));
    };
    return WheelNotches { saturate(wheel.delta_x), saturate(wheel.delta_y) };
}

std::optional<RemoteInput> sanitize_remote_input(const RemoteInput& input) noexcept
{
    if (const auto* pointer = std::get_if<PointerInput>(&input)) {
        const auto position = normalized_position(*pointer);
        if (!position) return std::nullopt;
        return RemoteInput { PointerInput { position->x(), position->y() } };
    }
    if (const auto* wheel = std::get_if<WheelInput>(&input)) {
        const auto notches = saturate_wheel_notches(*wheel);
        return RemoteInput { WheelInput { notches.delta_x, notches.delta_y } };
    }
    return input;
}

} // namespace velmora::model
