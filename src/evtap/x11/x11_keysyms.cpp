#include "evtap/x11/x11_keysyms.hpp"

#include "evtap/virtual_keys.hpp"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::evtap::x11 {

static_assert(std::is_same_v<KeySym, ::KeySym>);

namespace {

// The keysym of each named variant in model::KeyName order; 0 for Function.
// clang-format off
constexpr std::array<KeySym, model::key_variant_count - 1> named_key_keysyms {
    XK_Alt_L, XK_Alt_R, XK_BackSpace, XK_Caps_Lock, XK_Control_L, XK_Control_R, XK_Delete, XK_Down, XK_End, XK_Escape,
    XK_F1, XK_F10, XK_F11, XK_F12, XK_F2, XK_F3, XK_F4, XK_F5, XK_F6, XK_F7,
    XK_F8, XK_F9, XK_Home, XK_Left, XK_Super_L, XK_Super_R, XK_Next, XK_Prior, XK_Return, XK_Right,
    XK_Shift_L, XK_Shift_R, XK_space, XK_Tab, XK_Up, XK_Print, XK_Scroll_Lock, XK_Pause, XK_Num_Lock, XK_grave,
    XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9, XK_0,
    XK_minus, XK_equal, XK_q, XK_w, XK_e, XK_r, XK_t, XK_y, XK_u, XK_i,
    XK_o, XK_p, XK_bracketleft, XK_bracketright, XK_a, XK_s, XK_d, XK_f, XK_g, XK_h,
    XK_j, XK_k, XK_l, XK_semicolon, XK_apostrophe, XK_backslash, XK_less, XK_z, XK_x, XK_c,
    XK_v, XK_b, XK_n, XK_m, XK_comma, XK_period, XK_slash, XK_Insert, XK_KP_Enter, XK_KP_Subtract,
    XK_KP_Add, XK_KP_Multiply, XK_KP_Divide, XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5, XK_KP_6,
    XK_KP_7, XK_KP_8, XK_KP_9, XK_KP_Decimal, 0,
};
// clang-format on

// The private codes in order from volume up; 0 where X has no key (the other platforms' codes).
constexpr std::array<KeySym, private_key::last - private_key::first + 1> private_key_keysyms {
    XF86XK_AudioRaiseVolume,
    XF86XK_AudioLowerVolume,
    XF86XK_AudioMute,
    XF86XK_MonBrightnessUp,
    XF86XK_MonBrightnessDown,
    XF86XK_AudioPlay,
    XF86XK_AudioNext,
    XF86XK_AudioPrev,
    XF86XK_AudioStop,
    XF86XK_AudioForward,
    XF86XK_AudioRewind,
    0,
    0,
    0,
};

// Virtual keys without a variant that X names: the generic modifiers and the PC keys around them.
constexpr std::array<std::pair<std::uint16_t, KeySym>, 11> raw_virtual_key_keysyms { {
    { 0x10, XK_Shift_L },
    { 0x11, XK_Control_L },
    { 0x12, XK_Alt_L },
    { 0x5D, XK_Menu },
    { 0xA6, XF86XK_Back },
    { 0xA7, XF86XK_Forward },
    { 0xA8, XF86XK_Refresh },
    { 0xAA, XF86XK_Search },
    { 0xAC, XF86XK_HomePage },
    { 0x5F, XF86XK_Sleep },
    // Clear: the keypad's 5 without Num Lock.
    { 0x0C, XK_KP_Begin },
} };

// Other keysyms that mean a named key when read: the second keysym of a key on some layouts,
// and the keypad without Num Lock, which Windows names as the keys it then acts as.
constexpr std::array<std::pair<KeySym, KeyName>, 16> keysym_aliases { {
    { XK_ISO_Level3_Shift, KeyName::AltGr },
    { XK_Mode_switch, KeyName::AltGr },
    { XK_Meta_L, KeyName::MetaLeft },
    { XK_Meta_R, KeyName::MetaRight },
    { XK_ISO_Left_Tab, KeyName::Tab },
    { XK_KP_Insert, KeyName::Insert },
    { XK_KP_End, KeyName::End },
    { XK_KP_Down, KeyName::DownArrow },
    { XK_KP_Next, KeyName::PageDown },
    { XK_KP_Left, KeyName::LeftArrow },
    { XK_KP_Right, KeyName::RightArrow },
    { XK_KP_Home, KeyName::Home },
    { XK_KP_Up, KeyName::UpArrow },
    { XK_KP_Prior, KeyName::PageUp },
    { XK_KP_Delete, KeyName::Delete },
    // The decimal key of layouts that write a comma there.
    { XK_KP_Separator, KeyName::KpDelete },
} };

// Keys injected through another symbol first: the keypad's decimal key through the symbol it
// carries without Num Lock (some keymaps also give KP_Decimal to a second keypad key of
// other countries' keyboards); and, where a layout has no Alt_R, the key that carries the
// third level in its place (the right Alt key of layouts with AltGr).
struct InjectedAs {
    KeySym own;
    std::array<KeySym, 3> keysyms; // best first; 0 ends the list early
};
constexpr std::array<InjectedAs, 2> injected_as { {
    { XK_KP_Decimal, { XK_KP_Delete, XK_KP_Decimal, 0 } },
    { XK_Alt_R, { XK_Alt_R, XK_ISO_Level3_Shift, XK_Mode_switch } },
} };

} // namespace

std::vector<KeySym> keysyms_to_inject(Key key)
{
    const auto own = keysym_for_key(key);
    if (!own) return {};
    const auto special = std::find_if(
        injected_as.begin(), injected_as.end(), [&](const InjectedAs& entry) { return entry.own == *own; });
    if (special == injected_as.end()) return { *own };
    std::vector<KeySym> keysyms;
    for (KeySym keysym : special->keysyms)
        if (keysym != 0) keysyms.push_back(keysym);
    return keysyms;
}

std::optional<KeySym> keysym_for_key(Key key) noexcept
{
    if (!key.is_unknown()) {
        const KeySym keysym = named_key_keysyms[key.variant_index()];
        if (keysym == 0) return std::nullopt;
        return keysym;
    }
    const std::uint32_t code = key.code();
    if (is_private_key_code(code)) {
        const KeySym keysym = private_key_keysyms[code - private_key::first];
        if (keysym == 0) return std::nullopt;
        return keysym;
    }
    if (code >= 0x10000) return std::nullopt;
    // A raw code is a virtual key: it may still name a variant or a media key.
    const Key meaning = virtual_code_to_key(static_cast<std::uint16_t>(code));
    if (!meaning.is_unknown() || is_private_key_code(meaning.code())) return keysym_for_key(meaning);
    const auto raw = std::find_if(raw_virtual_key_keysyms.begin(), raw_virtual_key_keysyms.end(),
        [&](const auto& entry) { return entry.first == code; });
    if (raw == raw_virtual_key_keysyms.end()) return std::nullopt;
    return raw->second;
}

std::optional<Key> key_for_keysym(KeySym keysym) noexcept
{
    if (keysym == 0) return std::nullopt;
    const auto named = std::find(named_key_keysyms.begin(), named_key_keysyms.end(), keysym);
    if (named != named_key_keysyms.end())
        return Key(static_cast<KeyName>(std::distance(named_key_keysyms.begin(), named)));
    const auto alias = std::find_if(keysym_aliases.begin(), keysym_aliases.end(),
        [&](const auto& entry) { return entry.first == keysym; });
    if (alias != keysym_aliases.end()) return Key(alias->second);
    const auto media = std::find(private_key_keysyms.begin(), private_key_keysyms.end(), keysym);
    if (media != private_key_keysyms.end())
        return Key::unknown(private_key::first
            + static_cast<std::uint32_t>(std::distance(private_key_keysyms.begin(), media)));
    // The generic modifiers are reached only through their named keys, never read back.
    const auto raw = std::find_if(raw_virtual_key_keysyms.begin() + 3, raw_virtual_key_keysyms.end(),
        [&](const auto& entry) { return entry.second == keysym; });
    if (raw != raw_virtual_key_keysyms.end()) return Key::unknown(raw->first);
    return std::nullopt;
}

} // namespace velmora::evtap::x11
