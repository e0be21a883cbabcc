// Held input and keys between platforms: translation, the screenshot shortcut, which held
// input travels, and the order of the releases and presses that carry it.
#include "input/keys/held_input.hpp"

#include <gtest/gtest.h>

namespace velmora::input {
namespace {

using model::Button;
using model::ButtonName;
using model::Key;
using model::KeyInput;
using model::KeyName;
using model::Platform;
using model::RemoteInput;

constexpr PeerPlatform not_member = std::nullopt;

struct MappingCase {
    const char* why;
    Platform from;
    PeerPlatform to;
    Key key;
    Key expected;
};

TEST(MapKeyBetweenPlatforms, Table)
{
    const MappingCase cases[] = {
        { "windows to mac swaps control and meta", Platform::Windows, Platform::Macos, KeyName::ControlLeft,
            KeyName::MetaLeft },
        { "mac to windows swaps back", Platform::Macos, Platform::Windows, KeyName::MetaRight,
            KeyName::ControlRight },
        { "linux to mac swaps", Platform::Linux, Platform::Macos, KeyName::MetaLeft, KeyName::ControlLeft },
        { "mac to linux swaps", Platform::Macos, Platform::Linux, KeyName::ControlRight, KeyName::MetaRight },
        { "windows to linux keeps control", Platform::Windows, Platform::Linux, KeyName::ControlLeft,
            KeyName::ControlLeft },
        { "linux to windows keeps meta", Platform::Linux, Platform::Windows, KeyName::MetaLeft,
            KeyName::MetaLeft },
        { "mac to mac keeps", Platform::Macos, Platform::Macos, KeyName::ControlLeft, KeyName::ControlLeft },
        { "unknown platform swaps nothing", Platform::Unknown, Platform::Macos, KeyName::ControlLeft,
            KeyName::ControlLeft },
        { "toward unknown swaps nothing", Platform::Windows, Platform::Unknown, KeyName::MetaLeft,
            KeyName::MetaLeft },
        { "letters never change", Platform::Windows, Platform::Macos, KeyName::KeyC, KeyName::KeyC },
        { "windows volume up becomes its private code", Platform::Windows, Platform::Linux,
            Key::unknown(0xAF), Key::unknown(0x5158'0001) },
        { "windows media code mapped even toward a non-member", Platform::Windows, not_member,
            Key::unknown(0xB3), Key::unknown(0x5158'0006) },
        { "non-member stops before the platform swap", Platform::Windows, not_member, KeyName::ControlLeft,
            KeyName::ControlLeft },
        { "a linux sender's raw 0xAF is not a media key", Platform::Linux, Platform::Windows,
            Key::unknown(0xAF), Key::unknown(0xAF) },
        { "a private code stays", Platform::Windows, Platform::Macos, Key::unknown(0x5158'0004),
            Key::unknown(0x5158'0004) },
    };
    for (const auto& row : cases)
        EXPECT_EQ(map_key_between_platforms(row.from, row.to, row.key), row.expected) << row.why;
}

std::vector<HeldInput> held(std::initializer_list<HeldInput> entries)
{
    return entries;
}

struct ScreenshotCase {
    const char* why;
    Platform local;
    PeerPlatform target;
    Key pressed;
    std::vector<HeldInput> held;
    std::optional<std::vector<Key>> expected;
};

TEST(MatchScreenshotShortcut, Table)
{
    const std::vector<HeldInput> shift_meta_s
        = held({ Key(KeyName::ShiftLeft), Key(KeyName::MetaLeft), Key(KeyName::KeyS) });
    const ScreenshotCase cases[] = {
        { "windows to mac: shift, meta, then S", Platform::Windows, Platform::Macos, KeyName::KeyS,
            shift_meta_s, std::vector<Key> { KeyName::ShiftLeft, KeyName::MetaLeft, KeyName::KeyS } },
        { "windows to linux matches too", Platform::Windows, Platform::Linux, KeyName::KeyS, shift_meta_s,
            std::vector<Key> { KeyName::ShiftLeft, KeyName::MetaLeft, KeyName::KeyS } },
        { "windows to windows plays its own shortcut", Platform::Windows, Platform::Windows, KeyName::KeyS,
            shift_meta_s, std::nullopt },
        { "toward a non-member nothing", Platform::Windows, not_member, KeyName::KeyS, shift_meta_s,
            std::nullopt },
        { "a linux keyboard never translates", Platform::Linux, Platform::Macos, KeyName::KeyS, shift_meta_s,
            std::nullopt },
        { "S without meta is a letter", Platform::Windows, Platform::Macos, KeyName::KeyS,
            held({ Key(KeyName::ShiftRight), Key(KeyName::KeyS) }), std::nullopt },
        { "right-hand modifiers count", Platform::Windows, Platform::Macos, KeyName::KeyS,
            held({ Key(KeyName::MetaRight), Key(KeyName::ShiftRight), Key(KeyName::KeyS) }),
            std::vector<Key> { KeyName::MetaRight, KeyName::ShiftRight, KeyName::KeyS } },
        { "print screen alone", Platform::Windows, Platform::Linux, KeyName::PrintScreen,
            held({ Key(KeyName::PrintScreen) }), std::vector<Key> { KeyName::PrintScreen } },
        { "print screen with control held takes the modifier along", Platform::Windows, Platform::Macos,
            KeyName::PrintScreen,
            held({ Key(KeyName::ControlLeft), Button(ButtonName::Left), Key(KeyName::PrintScreen) }),
            std::vector<Key> { KeyName::ControlLeft, KeyName::PrintScreen } },
    };
    for (const auto& row : cases)
        EXPECT_EQ(match_screenshot_shortcut(row.local, row.target, row.pressed, row.held), row.expected)
            << row.why;
}

TEST(Transferable, LockOneShotAndMediaKeysStayBehind)
{
    for (Key key :
        { Key(KeyName::CapsLock), Key(KeyName::PrintScreen), Key(KeyName::ScrollLock), Key(KeyName::Pause),
            Key(KeyName::NumLock), Key::unknown(0x5158'0001), Key::unknown(0x5158'000E) }) {
        EXPECT_FALSE(is_transferable(key)) << fmt::format("{}", key);
    }
    for (HeldInput input : { HeldInput(Key(KeyName::ShiftLeft)), HeldInput(Key(KeyName::KeyA)),
             HeldInput(Key::unknown(0xA6)), HeldInput(Key::unknown(0x5158'000F)),
             HeldInput(Button(ButtonName::Left)), HeldInput(Button::unknown(1)) }) {
        EXPECT_TRUE(is_transferable(input));
    }
}

TEST(HeldInputList, NoDuplicatesAndUnknownComparedWithItsCode)
{
    std::vector<HeldInput> list;
    remember_held_input(list, Key::unknown(0x41));
    remember_held_input(list, Key::unknown(0x41));
    remember_held_input(list, Key::unknown(0x42));
    remember_held_input(list, Button::unknown(1));
    EXPECT_EQ(list.size(), 3u);
    forget_held_input(list, Key::unknown(0x41));
    EXPECT_EQ(list, held({ Key::unknown(0x42), Button::unknown(1) }));
    forget_held_input(list, Button::unknown(2));
    EXPECT_EQ(list.size(), 2u);
}

TEST(CarryHeldInput, ReleasesReverseToTheOldThenTransferablePressesToTheNew)
{
    const auto list = held({ Key(KeyName::ShiftLeft), Key(KeyName::CapsLock), Button(ButtonName::Left),
        Key(KeyName::ControlLeft), Key::unknown(0xA6), Key::unknown(0x5158'0001) });
    const CarryEnds leaving { "me", Platform::Windows, "me", Platform::Windows, "mac", Platform::Macos };
    const std::vector<AddressedInput> expected {
        { "me", KeyInput { Key::unknown(0x5158'0001), false } },
        { "me", KeyInput { Key::unknown(0xA6), false } },
        { "me", KeyInput { KeyName::ControlLeft, false } },
        { "me", model::ButtonInput { ButtonName::Left, false } },
        { "me", KeyInput { KeyName::CapsLock, false } },
        { "me", KeyInput { KeyName::ShiftLeft, false } },
        // Toward the Mac: Control arrives as Meta, the raw browser key is dropped, Caps Lock
        // and the media key are not pressed again.
        { "mac", KeyInput { KeyName::ShiftLeft, true } },
        { "mac", model::ButtonInput { ButtonName::Left, true } },
        { "mac", KeyInput { KeyName::MetaLeft, true } },
    };
    EXPECT_EQ(carry_held_input_actions(list, leaving), expected);

    const CarryEnds home { "me", Platform::Windows, "mac", Platform::Macos, "me", Platform::Windows };
    const auto back
        = carry_held_input_actions(held({ Key(KeyName::ControlLeft), Key(KeyName::CapsLock) }), home);
    const std::vector<AddressedInput> expected_back {
        { "mac", KeyInput { KeyName::CapsLock, false } },
        { "mac", KeyInput { KeyName::MetaLeft, false } },
        { "me", KeyInput { KeyName::ControlLeft, true } },
    };
    EXPECT_EQ(back, expected_back);
    EXPECT_TRUE(carry_held_input_actions(
        list, { "me", Platform::Windows, "b", Platform::Linux, "b", Platform::Linux })
                    .empty());
}

TEST(ForwardKeyWhileRemote, ScreenshotShortcutIsTranslatedAndItsKeysSuppressed)
{
    std::vector<Key> suppressed;
    auto list = held({ Key(KeyName::ShiftLeft), Key(KeyName::MetaLeft), Key(KeyName::KeyS) });
    auto first
        = forward_key_while_remote(Platform::Windows, Platform::Macos, KeyName::KeyS, true, list, suppressed);
    EXPECT_TRUE(first.screenshot);
    // The Windows key arrives on the Mac as Control, Shift unchanged, then the selection.
    EXPECT_EQ(first.send,
        (std::vector<RemoteInput> { KeyInput { KeyName::ShiftLeft, false },
            KeyInput { KeyName::ControlLeft, false }, model::ScreenshotSelection {} }));
    EXPECT_EQ(suppressed, (std::vector<Key> { KeyName::ShiftLeft, KeyName::MetaLeft, KeyName::KeyS }));

    // Repeats and releases of all three go nowhere; each release lifts its mark.
    EXPECT_TRUE(
        forward_key_while_remote(Platform::Windows, Platform::Macos, KeyName::KeyS, true, list, suppressed)
            .send.empty());
    for (Key key : { Key(KeyName::KeyS), Key(KeyName::MetaLeft), Key(KeyName::ShiftLeft) })
        EXPECT_TRUE(forward_key_while_remote(Platform::Windows, Platform::Macos, key, false, list, suppressed)
                        .send.empty());
    EXPECT_TRUE(suppressed.empty());

    // The same keys toward another Windows computer go as they are.
    auto plain = forward_key_while_remote(
        Platform::Windows, Platform::Windows, KeyName::KeyS, true, list, suppressed);
    EXPECT_EQ(plain.send, (std::vector<RemoteInput> { KeyInput { KeyName::KeyS, true } }));
}

TEST(ForwardKeyWhileRemote, RawCodesOnlyToTheSamePlatformMediaCodesEverywhere)
{
    std::vector<Key> suppressed;
    const std::vector<HeldInput> none;
    const Key browser_back = Key::unknown(0xA6);
    EXPECT_EQ(
        forward_key_while_remote(Platform::Windows, Platform::Windows, browser_back, true, none, suppressed)
            .send.size(),
        1u);
    EXPECT_TRUE(
        forward_key_while_remote(Platform::Windows, Platform::Macos, browser_back, true, none, suppressed)
            .send.empty());
    EXPECT_TRUE(
        forward_key_while_remote(Platform::Windows, Platform::Linux, browser_back, true, none, suppressed)
            .send.empty());
    // A computer that is not a member has no known platform: the raw code is sent.
    EXPECT_EQ(forward_key_while_remote(Platform::Windows, not_member, browser_back, true, none, suppressed)
                  .send.size(),
        1u);
    for (PeerPlatform target :
        { PeerPlatform(Platform::Windows), PeerPlatform(Platform::Macos), PeerPlatform(Platform::Linux) }) {
        auto volume
            = forward_key_while_remote(Platform::Windows, target, Key::unknown(0xAF), true, none, suppressed);
        EXPECT_EQ(volume.send, (std::vector<RemoteInput> { KeyInput { Key::unknown(0x5158'0001), true } }));
    }
}

TEST(ReleasesForHeld, NewestFirst)
{
    EXPECT_EQ(releases_for_held(held({ Key(KeyName::ShiftLeft), Button(ButtonName::Right) })),
        (std::vector<RemoteInput> {
            model::ButtonInput { ButtonName::Right, false }, KeyInput { KeyName::ShiftLeft, false } }));
}

} // namespace
} // namespace velmora::input
