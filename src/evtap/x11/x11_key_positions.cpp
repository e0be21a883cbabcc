#include "evtap/x11/x11_key_positions.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::evtap::x11 {
namespace {

using Place = std::pair<std::string_view, KeyName>;

// The ISO block as XKB names it, row by row from the digits down.
// clang-format off
constexpr std::array<Place, 48> us_places { {
    { "TLDE", KeyName::BackQuote }, { "AE01", KeyName::Num1 }, { "AE02", KeyName::Num2 },
    { "AE03", KeyName::Num3 }, { "AE04", KeyName::Num4 }, { "AE05", KeyName::Num5 },
    { "AE06", KeyName::Num6 }, { "AE07", KeyName::Num7 }, { "AE08", KeyName::Num8 },
    { "AE09", KeyName::Num9 }, { "AE10", KeyName::Num0 }, { "AE11", KeyName::Minus },
    { "AE12", KeyName::Equal },
    { "AD01", KeyName::KeyQ }, { "AD02", KeyName::KeyW }, { "AD03", KeyName::KeyE },
    { "AD04", KeyName::KeyR }, { "AD05", KeyName::KeyT }, { "AD06", KeyName::KeyY },
    { "AD07", KeyName::KeyU }, { "AD08", KeyName::KeyI }, { "AD09", KeyName::KeyO },
    { "AD10", KeyName::KeyP }, { "AD11", KeyName::LeftBracket }, { "AD12", KeyName::RightBracket },
    { "AC01", KeyName::KeyA }, { "AC02", KeyName::KeyS }, { "AC03", KeyName::KeyD },
    { "AC04", KeyName::KeyF }, { "AC05", KeyName::KeyG }, { "AC06", KeyName::KeyH },
    { "AC07", KeyName::KeyJ }, { "AC08", KeyName::KeyK }, { "AC09", KeyName::KeyL },
    { "AC10", KeyName::SemiColon }, { "AC11", KeyName::Quote }, { "BKSL", KeyName::BackSlash },
    { "LSGT", KeyName::IntlBackslash },
    { "AB01", KeyName::KeyZ }, { "AB02", KeyName::KeyX }, { "AB03", KeyName::KeyC },
    { "AB04", KeyName::KeyV }, { "AB05", KeyName::KeyB }, { "AB06", KeyName::KeyN },
    { "AB07", KeyName::KeyM }, { "AB08", KeyName::Comma }, { "AB09", KeyName::Dot },
    { "AB10", KeyName::Slash },
} };

constexpr std::array<KeyName, 48> by_preference {
    KeyName::BackQuote, KeyName::Minus, KeyName::Equal, KeyName::LeftBracket, KeyName::RightBracket,
    KeyName::SemiColon, KeyName::Quote, KeyName::BackSlash, KeyName::IntlBackslash, KeyName::Comma,
    KeyName::Dot, KeyName::Slash,
    KeyName::Num1, KeyName::Num2, KeyName::Num3, KeyName::Num4, KeyName::Num5, KeyName::Num6,
    KeyName::Num7, KeyName::Num8, KeyName::Num9, KeyName::Num0,
    KeyName::KeyQ, KeyName::KeyW, KeyName::KeyE, KeyName::KeyR, KeyName::KeyT, KeyName::KeyY,
    KeyName::KeyU, KeyName::KeyI, KeyName::KeyO, KeyName::KeyP,
    KeyName::KeyA, KeyName::KeyS, KeyName::KeyD, KeyName::KeyF, KeyName::KeyG, KeyName::KeyH,
    KeyName::KeyJ, KeyName::KeyK, KeyName::KeyL,
    KeyName::KeyZ, KeyName::KeyX, KeyName::KeyC, KeyName::KeyV, KeyName::KeyB, KeyName::KeyN,
    KeyName::KeyM,
};
// clang-format on

} // namespace

std::optional<KeyName> us_key_at(std::string_view xkb_key_name) noexcept
{
    const auto place = std::find_if(
        us_places.begin(), us_places.end(), [&](const Place& entry) { return entry.first == xkb_key_name; });
    if (place == us_places.end()) return std::nullopt;
    return place->second;
}

std::span<const KeyName> block_keys_by_preference() noexcept
{
    return by_preference;
}

} // namespace velmora::evtap::x11
