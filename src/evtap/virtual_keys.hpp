#pragma once
// Keys as Windows virtual-key codes, and the private codes that carry volume, media and
// brightness keys between computers.
//
// The virtual-key code is the meaning every backend agrees on: a raw Unknown code below
// 0x10000 is a virtual key wherever it is injected, so a key from a Windows computer means the
// same on an X11 one.

#include "evtap/hook_event.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace velmora::evtap {

namespace private_key {
inline constexpr std::uint32_t volume_up = 0x5158'0001;
inline constexpr std::uint32_t volume_down = 0x5158'0002;
inline constexpr std::uint32_t mute = 0x5158'0003;
inline constexpr std::uint32_t brightness_up = 0x5158'0004;
inline constexpr std::uint32_t brightness_down = 0x5158'0005;
inline constexpr std::uint32_t play_pause = 0x5158'0006;
inline constexpr std::uint32_t next_track = 0x5158'0007;
inline constexpr std::uint32_t previous_track = 0x5158'0008;
inline constexpr std::uint32_t stop = 0x5158'0009;
inline constexpr std::uint32_t fast_forward = 0x5158'000A;
inline constexpr std::uint32_t rewind = 0x5158'000B;
inline constexpr std::uint32_t first = volume_up;
inline constexpr std::uint32_t last = 0x5158'000E;
// Codes of other platforms' keys: never produced from a virtual key, never injected as one.
inline constexpr std::uint32_t other_platform_range = 0x5159'0000;
} // namespace private_key

constexpr bool is_private_key_code(std::uint32_t code) noexcept
{
    return code >= private_key::first && code <= private_key::last;
}

constexpr bool is_other_platform_code(std::uint32_t code) noexcept
{
    return (code & 0xFFFF'0000) == private_key::other_platform_range;
}

// The virtual-key code of each named variant, in the variant order of model::KeyName (Unknown
// excluded); 0 for KpReturn and Function, which have none.
// clang-format off
inline constexpr std::array<std::uint16_t, model::key_variant_count - 1> named_key_virtual_codes {
    0xA4, 0xA5, 0x08, 0x14, 0xA2, 0xA3, 0x2E, 0x28, 0x23, 0x1B,  // Alt .. Escape
    0x70, 0x79, 0x7A, 0x7B, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76,  // F1, F10, F11, F12, F2 .. F7
    0x77, 0x78, 0x24, 0x25, 0x5B, 0x5C, 0x22, 0x21, 0x0D, 0x27,  // F8, F9, Home .. RightArrow
    0xA0, 0xA1, 0x20, 0x09, 0x26, 0x2C, 0x91, 0x13, 0x90, 0xC0,  // ShiftLeft .. BackQuote
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30,  // Num1 .. Num9, Num0
    0xBD, 0xBB, 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49,  // Minus, Equal, KeyQ .. KeyI
    0x4F, 0x50, 0xDB, 0xDD, 0x41, 0x53, 0x44, 0x46, 0x47, 0x48,  // KeyO .. KeyH
    0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xDC, 0xE2, 0x5A, 0x58, 0x43,  // KeyJ .. KeyC
    0x56, 0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x2D, 0x00, 0x6D,  // KeyV .. Insert, KpReturn, KpMinus
    0x6B, 0x6A, 0x6F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,  // KpPlus .. Kp6
    0x67, 0x68, 0x69, 0x6E, 0x00,                                // Kp7 .. KpDelete, Function
};
// clang-format on

// The virtual key a private code is injected as; 0 for the codes that have none.
inline constexpr std::array<std::uint16_t, private_key::last - private_key::first + 1>
    private_key_virtual_codes { 0xAF, 0xAE, 0xAD, 0x00, 0x00, 0xB3, 0xB0, 0xB1, 0xB2, 0x00, 0x00, 0x00, 0x00,
        0x00 };

// The key a virtual-key code stands for: a named variant, a private code for the volume and
// media keys, else Unknown with the code itself.
Key virtual_code_to_key(std::uint16_t code) noexcept;

// The virtual-key code a key is injected as; none for KpReturn, Function, private codes without
// a virtual key and Unknown codes of 0x10000 and above.
std::optional<std::uint16_t> key_to_virtual_code(Key key) noexcept;

} // namespace velmora::evtap
