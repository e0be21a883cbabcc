#pragma once
// Keys and mouse buttons in the vocabulary computers use to tell each other what moved.
//
// The order of each name table is part of the peer protocol: a reader also accepts a variant by
// its position, so the tables must never be sorted (the function keys deliberately run F1, F10,
// F11, F12, F2 ... F9 and the digit row Num1 ... Num9, Num0). One table each, shared by the
// MessagePack codec, the JSON writers and the logs. The hook layer maps platform key codes onto
// these values, never the other way round.

#include "model/record.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::model {

// The variant of a Key: 105 named keys, then Unknown, which carries a raw code.
// clang-format off
enum class KeyName : std::uint8_t {
    Alt, AltGr, Backspace, CapsLock, ControlLeft, ControlRight, Delete, DownArrow, End, Escape,  // 0-9
    F1, F10, F11, F12, F2, F3, F4, F5, F6, F7,  // 10-19
    F8, F9, Home, LeftArrow, MetaLeft, MetaRight, PageDown, PageUp, Return, RightArrow,  // 20-29
    ShiftLeft, ShiftRight, Space, Tab, UpArrow, PrintScreen, ScrollLock, Pause, NumLock, BackQuote,  // 30-39
    Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9, Num0,  // 40-49
    Minus, Equal, KeyQ, KeyW, KeyE, KeyR, KeyT, KeyY, KeyU, KeyI,  // 50-59
    KeyO, KeyP, LeftBracket, RightBracket, KeyA, KeyS, KeyD, KeyF, KeyG, KeyH,  // 60-69
    KeyJ, KeyK, KeyL, SemiColon, Quote, BackSlash, IntlBackslash, KeyZ, KeyX, KeyC,  // 70-79
    KeyV, KeyB, KeyN, KeyM, Comma, Dot, Slash, Insert, KpReturn, KpMinus,  // 80-89
    KpPlus, KpMultiply, KpDivide, Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6,  // 90-99
    Kp7, Kp8, Kp9, KpDelete, Function, Unknown,  // 100-105
};
// clang-format on

template <> struct EnumDefinition<KeyName> {
    static constexpr std::string_view name = "Key";
    // clang-format off
    static constexpr std::array<std::string_view, 106> names{
        "Alt", "AltGr", "Backspace", "CapsLock", "ControlLeft", "ControlRight", "Delete", "DownArrow", "End", "Escape",
        "F1", "F10", "F11", "F12", "F2", "F3", "F4", "F5", "F6", "F7",
        "F8", "F9", "Home", "LeftArrow", "MetaLeft", "MetaRight", "PageDown", "PageUp", "Return", "RightArrow",
        "ShiftLeft", "ShiftRight", "Space", "Tab", "UpArrow", "PrintScreen", "ScrollLock", "Pause", "NumLock", "BackQuote",
        "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9", "Num0",
        "Minus", "Equal", "KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI",
        "KeyO", "KeyP", "LeftBracket", "RightBracket", "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH",
        "KeyJ", "KeyK", "KeyL", "SemiColon", "Quote", "BackSlash", "IntlBackslash", "KeyZ", "KeyX", "KeyC",
        "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Dot", "Slash", "Insert", "KpReturn", "KpMinus",
        "KpPlus", "KpMultiply", "KpDivide", "Kp0", "Kp1", "Kp2", "Kp3", "Kp4", "Kp5", "Kp6",
        "Kp7", "Kp8", "Kp9", "KpDelete", "Function", "Unknown",
    };
    // clang-format on
};

inline constexpr std::size_t key_variant_count = variant_count<KeyName>;
static_assert(key_variant_count == 106);
static_assert(static_cast<std::size_t>(KeyName::Unknown) == key_variant_count - 1);

// The expecting text of a Key position beyond the table.
inline constexpr std::string_view key_variant_index_expecting = "variant index 0 <= i < 106";

// A key or button as it travels: its variant, plus the raw code when it has no name. The code of
// a named variant is always 0, so two equal values compare equal.
template <typename Name, typename Code, Name DefaultName> class NamedWithCode {
public:
    constexpr NamedWithCode() = default;
    // Implicit so that `Key key = KeyName::KeyA;` reads naturally. Name::Unknown gives code 0.
    constexpr NamedWithCode(Name name) noexcept
        : m_name(name)
    {
    }

    static constexpr NamedWithCode unknown(Code code) noexcept
    {
        NamedWithCode value(Name::Unknown);
        value.m_code = code;
        return value;
    }

    constexpr Name name() const noexcept { return m_name; }
    constexpr bool is_unknown() const noexcept { return m_name == Name::Unknown; }
    // The raw code of an Unknown variant; 0 for a named one.
    constexpr Code code() const noexcept { return m_code; }
    constexpr std::size_t variant_index() const noexcept { return static_cast<std::size_t>(m_name); }

    friend constexpr bool operator==(const NamedWithCode&, const NamedWithCode&) = default;

private:
    Name m_name = DefaultName;
    Code m_code = 0;
};

using Key = NamedWithCode<KeyName, std::uint32_t, KeyName::Unknown>;

// Whether the variant carries data (only Unknown does); the codecs write data-carrying variants
// as a one-entry map and the others as their bare name.
constexpr bool carries_code(KeyName name) noexcept
{
    return name == KeyName::Unknown;
}

// The variant whose name equals the text exactly (case-sensitive, whole name); none otherwise.
std::optional<KeyName> key_variant_index(std::string_view name) noexcept;
// The same over raw bytes (a bin key, or a text that is not valid UTF-8).
std::optional<KeyName> key_variant_index_bytes(std::span<const std::uint8_t> bytes) noexcept;
// The variant at a position; none for 106 and above (key_variant_index_expecting names the range).
constexpr std::optional<KeyName> key_variant_from_index(std::uint64_t index) noexcept
{
    if (index >= key_variant_count) return std::nullopt;
    return static_cast<KeyName>(index);
}

// A mouse button. The hook layer gives the two extra buttons as Unknown with codes 1 and 2.
enum class ButtonName : std::uint8_t { Left, Right, Middle, Unknown };

template <> struct EnumDefinition<ButtonName> {
    static constexpr std::string_view name = "Button";
    static constexpr std::array<std::string_view, 4> names { "Left", "Right", "Middle", "Unknown" };
};

inline constexpr std::size_t button_variant_count = variant_count<ButtonName>;
static_assert(button_variant_count == 4);
inline constexpr std::string_view button_variant_index_expecting = "variant index 0 <= i < 4";

using Button = NamedWithCode<ButtonName, std::uint8_t, ButtonName::Left>;

constexpr bool carries_code(ButtonName name) noexcept
{
    return name == ButtonName::Unknown;
}

std::optional<ButtonName> button_variant_index(std::string_view name) noexcept;
std::optional<ButtonName> button_variant_index_bytes(std::span<const std::uint8_t> bytes) noexcept;
constexpr std::optional<ButtonName> button_variant_from_index(std::uint64_t index) noexcept
{
    if (index >= button_variant_count) return std::nullopt;
    return static_cast<ButtonName>(index);
}

} // namespace velmora::model

// Log forms: the variant name, and "Unknown(124)" for a key or button without a name.
template <> struct fmt::formatter<velmora::model::Key> : fmt::formatter<std::string_view> {
    auto format(const velmora::model::Key& key, fmt::format_context& context) const
    {
        if (key.is_unknown()) return fmt::format_to(context.out(), "Unknown({})", key.code());
        return fmt::formatter<std::string_view>::format(velmora::model::enum_name(key.name()), context);
    }
};

template <> struct fmt::formatter<velmora::model::Button> : fmt::formatter<std::string_view> {
    auto format(const velmora::model::Button& button, fmt::format_context& context) const
    {
        if (button.is_unknown()) return fmt::format_to(context.out(), "Unknown({})", button.code());
        return fmt::formatter<std::string_view>::format(velmora::model::enum_name(button.name()), context);
    }
};
