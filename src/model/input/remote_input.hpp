#pragma once
// One forwarded keyboard or mouse event, as the controlling computer sends it.
//
// The values are carried exactly as they arrive: a peer may send coordinates outside [0, 1],
// NaN or infinities, and wheel deltas of any 64-bit size. Nothing here may reach an injection
// call unchecked; the receiver goes through `normalized_position` and `saturate_wheel_notches`
// (or `sanitize_remote_input`, which applies both), whose result types are the only ones the
// injection side accepts.

#include "model/input/keys.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace velmora::model {

// The pointer's position on the target's screen as fractions of its width and height.
struct PointerInput {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PointerInput&, const PointerInput&) = default;
};

struct ButtonInput {
    Button button;
    bool down = false;
    friend bool operator==(const ButtonInput&, const ButtonInput&) = default;
};

// Wheel notches: positive delta_y turns away from the user, positive delta_x to the right.
struct WheelInput {
    std::int64_t delta_x = 0;
    std::int64_t delta_y = 0;
    friend bool operator==(const WheelInput&, const WheelInput&) = default;
};

struct KeyInput {
    Key key;
    bool down = false;
    friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// The shortcut that starts a screen-area screenshot; the receiver starts its own equivalent.
struct ScreenshotSelection {
    friend bool operator==(const ScreenshotSelection&, const ScreenshotSelection&) = default;
};

// Alternatives in variant order: the index of the std::variant is the wire position.
using RemoteInput = std::variant<PointerInput, ButtonInput, WheelInput, KeyInput, ScreenshotSelection>;

enum class RemoteInputKind : std::uint8_t { Pointer, Button, Wheel, Key, ScreenshotSelection };

template <> struct EnumDefinition<RemoteInputKind> {
    static constexpr std::array<std::string_view, 5> names { "Pointer", "Button", "Wheel", "Key",
        "ScreenshotSelection" };
};
static_assert(variant_count<RemoteInputKind> == std::variant_size_v<RemoteInput>);
inline constexpr std::string_view remote_input_variant_index_expecting = "variant index 0 <= i < 5";

inline RemoteInputKind remote_input_kind(const RemoteInput& input)
{
    return static_cast<RemoteInputKind>(input.index());
}

// A release is the one input that passes while either side has paused sharing.
bool is_release(const RemoteInput& input);

// Record names give the expecting texts "struct variant RemoteInput::Pointer" and so on.
template <> struct RecordDefinition<PointerInput> {
    static constexpr std::string_view name = "variant RemoteInput::Pointer";
    static constexpr auto fields = std::tuple {
        field("x", &PointerInput::x),
        field("y", &PointerInput::y),
    };
};

template <> struct RecordDefinition<ButtonInput> {
    static constexpr std::string_view name = "variant RemoteInput::Button";
    static constexpr auto fields = std::tuple {
        field("button", &ButtonInput::button),
        field("down", &ButtonInput::down),
    };
};

template <> struct RecordDefinition<WheelInput> {
    static constexpr std::string_view name = "variant RemoteInput::Wheel";
    static constexpr auto fields = std::tuple {
        field("delta_x", &WheelInput::delta_x),
        field("delta_y", &WheelInput::delta_y),
    };
};

template <> struct RecordDefinition<KeyInput> {
    static constexpr std::string_view name = "variant RemoteInput::Key";
    static constexpr auto fields = std::tuple {
        field("key", &KeyInput::key),
        field("down", &KeyInput::down),
    };
};

static_assert(definition_is_valid<PointerInput>() && definition_is_valid<ButtonInput>()
    && definition_is_valid<WheelInput>() && definition_is_valid<KeyInput>());

// A position on a screen as fractions of its size, finite and within [0, 1] by construction,
// so it converts to pixels without undefined behaviour.
class NormalizedPosition {
public:
    // None when either coordinate is NaN or infinite (std::clamp lets NaN through); otherwise
    // each coordinate clamped to [0, 1].
    static std::optional<NormalizedPosition> from_fractions(double x, double y) noexcept;

    double x() const noexcept { return m_x; }
    double y() const noexcept { return m_y; }
    friend bool operator==(const NormalizedPosition&, const NormalizedPosition&) = default;

private:
    NormalizedPosition(double x, double y) noexcept
        : m_x(x)
        , m_y(y)
    {
    }
    double m_x;
    double m_y;
};

inline std::optional<NormalizedPosition> normalized_position(const PointerInput& pointer) noexcept
{
    return NormalizedPosition::from_fractions(pointer.x, pointer.y);
}

// Wheel notches bounded so that a platform delta of notches times 120 (the usual step of one
// notch) still fits a signed 32-bit field.
inline constexpr std::int32_t wheel_notch_step = 120;
inline constexpr std::int64_t wheel_notch_limit = INT32_MAX / wheel_notch_step;

struct WheelNotches {
    std::int32_t delta_x = 0;
    std::int32_t delta_y = 0;
    friend bool operator==(const WheelNotches&, const WheelNotches&) = default;
};

WheelNotches saturate_wheel_notches(const WheelInput& wheel) noexcept;

// The receiver's one check before injection: a pointer with a non-finite coordinate gives none
// (the event is dropped); a pointer is clamped to [0, 1]; wheel deltas are saturated to
// ±wheel_notch_limit. Every other input passes unchanged.
std::optional<RemoteInput> sanitize_remote_input(const RemoteInput& input) noexcept;

} // namespace velmora::model
