// Keys and virtual-key codes both ways, the private media codes, and the hook errors' texts.

#include "evtap/hook_error.hpp"
#include "evtap/virtual_keys.hpp"

#include <gtest/gtest.h>
#include <set>

namespace velmora::evtap {
namespace {

TEST(VirtualKeysTest, EveryNamedKeyWithACodeGoesBothWays)
{
    std::size_t coded = 0;
    for (std::size_t index = 0; index + 1 < model::key_variant_count; ++index) {
        const Key key(static_cast<KeyName>(index));
        const auto code = key_to_virtual_code(key);
        if (key.name() == KeyName::KpReturn || key.name() == KeyName::Function) {
            EXPECT_FALSE(code) << fmt::format("{}", key);
            continue;
        }
        ASSERT_TRUE(code) << fmt::format("{}", key);
        EXPECT_EQ(virtual_code_to_key(*code), key) << fmt::format("{} as {:#x}", key, *code);
        ++coded;
    }
    EXPECT_EQ(coded, 103u);
}

TEST(VirtualKeysTest, NamedKeysHaveDistinctCodes)
{
    std::set<std::uint16_t> seen;
    for (std::uint16_t code : named_key_virtual_codes) {
        if (code != 0) EXPECT_TRUE(seen.insert(code).second) << fmt::format("{:#x} twice", code);
    }
}

TEST(VirtualKeysTest, TableRowsMatchTheirNames)
{
    struct Row {
        KeyName key;
        std::uint16_t code;
    };
    // The irregular stretches of the order, where a shifted row would go unnoticed otherwise.
    const Row rows[] = {
        { KeyName::Alt, 0xA4 },
        { KeyName::F1, 0x70 },
        { KeyName::F10, 0x79 },
        { KeyName::F2, 0x71 },
        { KeyName::F9, 0x78 },
        { KeyName::Num9, 0x39 },
        { KeyName::Num0, 0x30 },
        { KeyName::IntlBackslash, 0xE2 },
        { KeyName::KpMinus, 0x6D },
        { KeyName::KpDelete, 0x6E },
    };
    for (const Row& row : rows)
        EXPECT_EQ(key_to_virtual_code(Key(row.key)), row.code) << model::enum_name(row.key);
}

TEST(VirtualKeysTest, EveryCodeBelow0x10000ComesBackAsItself)
{
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
        const Key key = virtual_code_to_key(static_cast<std::uint16_t>(code));
        ASSERT_EQ(key_to_virtual_code(key), code) << fmt::format("{:#x} read as {}", code, key);
    }
}

TEST(VirtualKeysTest, UnknownAndPrivateCodes)
{
    struct Row {
        const char* why;
        std::uint16_t read;
        Key key;
    };
    const Row reads[] = {
        { "generic Shift", 0x10, Key::unknown(0x10) },
        { "generic Control", 0x11, Key::unknown(0x11) },
        { "generic Menu", 0x12, Key::unknown(0x12) },
        { "mute", 0xAD, Key::unknown(private_key::mute) },
        { "volume down", 0xAE, Key::unknown(private_key::volume_down) },
        { "volume up", 0xAF, Key::unknown(private_key::volume_up) },
        { "next track", 0xB0, Key::unknown(private_key::next_track) },
        { "previous track", 0xB1, Key::unknown(private_key::previous_track) },
        { "stop", 0xB2, Key::unknown(private_key::stop) },
        { "play or pause", 0xB3, Key::unknown(private_key::play_pause) },
        { "a browser key", 0xA6, Key::unknown(0xA6) },
    };
    for (const Row& row : reads)
        EXPECT_EQ(virtual_code_to_key(row.read), row.key) << row.why;

    struct Injected {
        const char* why;
        Key key;
        std::optional<std::uint16_t> code;
    };
    const Injected injections[] = {
        { "volume up presses its virtual key", Key::unknown(private_key::volume_up), 0xAF },
        { "brightness has no virtual key", Key::unknown(private_key::brightness_up), std::nullopt },
        { "nor has brightness down", Key::unknown(private_key::brightness_down), std::nullopt },
        { "fast forward is an application command", Key::unknown(private_key::fast_forward), std::nullopt },
        { "rewind too", Key::unknown(private_key::rewind), std::nullopt },
        { "other platforms' private keys", Key::unknown(0x5158'000E), std::nullopt },
        { "the second private range", Key::unknown(0x5159'0001), std::nullopt },
        { "the largest virtual key", Key::unknown(0xFFFF), 0xFFFF },
        { "one past it", Key::unknown(0x10000), std::nullopt },
        { "past the private range", Key::unknown(0x5158'000F), std::nullopt },
    };
    for (const Injected& row : injections)
        EXPECT_EQ(key_to_virtual_code(row.key), row.code) << row.why;
}

TEST(HookErrorTest, DebugTexts)
{
    EXPECT_EQ(debug_text(HookError::key_hook(5)), "KeyHookError(5)");
    EXPECT_EQ(debug_text(HookError::mouse_hook(1428)), "MouseHookError(1428)");
    EXPECT_EQ(debug_text(HookError { HookErrorKind::MissingDisplayError }), "MissingDisplayError");
    EXPECT_EQ(debug_text(HookError { HookErrorKind::EventTapError }), "EventTapError");
    EXPECT_EQ(debug_text(HookError::io("lost")), "IoError(lost)");
}

} // namespace
} // namespace velmora::evtap
