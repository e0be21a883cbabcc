// The keysym table needs no server: every named key has its symbol and reads back as itself.

#include "evtap/virtual_keys.hpp"
#include "evtap/x11/x11_keysyms.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <set>

namespace velmora::evtap::x11 {
namespace {

TEST(X11KeysymsTest, EveryNamedKeyWithAVirtualCodeHasASymbolThatReadsBack)
{
    std::set<KeySym> seen;
    for (std::size_t index = 0; index + 1 < model::key_variant_count; ++index) {
        const Key key(static_cast<KeyName>(index));
        const auto keysym = keysym_for_key(key);
        // The keypad's Enter has no virtual key, but X tells it from Return.
        const bool has_symbol = key_to_virtual_code(key).has_value() || key == Key(KeyName::KpReturn);
        ASSERT_EQ(keysym.has_value(), has_symbol) << fmt::format("{}", key);
        if (!keysym) continue;
        EXPECT_TRUE(seen.insert(*keysym).second) << fmt::format("{} shares its keysym", key);
        EXPECT_EQ(key_for_keysym(*keysym), key) << fmt::format("{}", key);
    }
}

TEST(X11KeysymsTest, OtherSymbolsAndCodes)
{
    struct Read {
        const char* why;
        KeySym keysym;
        std::optional<Key> key;
    };
    const Read reads[] = {
        { "keypad 1 without Num Lock is the key it acts as", XK_KP_End, Key(KeyName::End) },
        { "keypad 1 with Num Lock", XK_KP_1, Key(KeyName::Kp1) },
        { "keypad 5 without Num Lock is Clear", XK_KP_Begin, Key::unknown(0x0C) },
        { "the keypad's decimal key where it writes a comma", XK_KP_Separator, Key(KeyName::KpDelete) },
        { "keypad Enter is a key of its own between X computers", XK_KP_Enter, Key(KeyName::KpReturn) },
        { "right Alt on a US layout", XK_Alt_R, Key(KeyName::AltGr) },
        { "right Alt on a layout with AltGr", XK_ISO_Level3_Shift, Key(KeyName::AltGr) },
        { "Shift+Tab", XK_ISO_Left_Tab, Key(KeyName::Tab) },
        { "volume up", XF86XK_AudioRaiseVolume, Key::unknown(private_key::volume_up) },
        { "brightness down, which Windows never reports", XF86XK_MonBrightnessDown,
            Key::unknown(private_key::brightness_down) },
        { "fast forward", XF86XK_AudioForward, Key::unknown(private_key::fast_forward) },
        { "the menu key has a virtual key but no name", XK_Menu, Key::unknown(0x5D) },
        { "a symbol with no meaning elsewhere", XK_dead_acute, std::nullopt },
        { "upper case is not a key of its own", XK_A, std::nullopt },
    };
    for (const Read& row : reads)
        EXPECT_EQ(key_for_keysym(row.keysym), row.key) << row.why;

    struct Injected {
        const char* why;
        Key key;
        std::optional<KeySym> keysym;
    };
    const Injected injections[] = {
        { "a raw virtual key with a name", Key::unknown(0x41), XK_a },
        { "generic Shift", Key::unknown(0x10), XK_Shift_L },
        { "a raw media virtual key", Key::unknown(0xAF), XF86XK_AudioRaiseVolume },
        { "rewind", Key::unknown(private_key::rewind), XF86XK_AudioRewind },
        { "other platforms' private keys", Key::unknown(0x5158'000C), std::nullopt },
        { "the second private range", Key::unknown(0x5159'0026), std::nullopt },
        { "a virtual key X has no symbol for", Key::unknown(0xE5), std::nullopt },
        { "keypad Enter", Key(KeyName::KpReturn), XK_KP_Enter },
        { "right Alt is Alt_R, not the third level", Key(KeyName::AltGr), XK_Alt_R },
        { "the Fn key never reaches X", Key(KeyName::Function), std::nullopt },
    };
    for (const Injected& row : injections)
        EXPECT_EQ(keysym_for_key(row.key), row.keysym) << row.why;
}

} // namespace
} // namespace velmora::evtap::x11
