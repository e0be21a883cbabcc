// What a low-level hook call means, and the SendInput records of each injected event.

#include "evtap/virtual_keys.hpp"
#include "evtap/win32/win32_hook_messages.hpp"
#include "evtap/win32/win32_injector.hpp"
#include "evtap/win32/win32_input_records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vector>

namespace velmora::evtap::win32 {
namespace {

MSLLHOOKSTRUCT mouse_record(LONG x, LONG y, std::int16_t high = 0, DWORD flags = 0)
{
    MSLLHOOKSTRUCT record {};
    record.pt = { x, y };
    record.mouseData = static_cast<DWORD>(static_cast<std::uint16_t>(high)) << 16;
    record.flags = flags;
    return record;
}

TEST(Win32HookMessages, MouseMessagesBecomeTheirEventsAndTheRestPassesUntranslated)
{
    struct Case {
        WPARAM message;
        MSLLHOOKSTRUCT record;
        std::optional<HookEventKind> expected;
    };
    const Case cases[] = {
        { WM_MOUSEMOVE, mouse_record(-1280, 40), Move { -1280.0, 40.0 } },
        { WM_LBUTTONDOWN, mouse_record(0, 0), ButtonDown { Button(ButtonName::Left) } },
        { WM_LBUTTONUP, mouse_record(0, 0), ButtonUp { Button(ButtonName::Left) } },
        { WM_RBUTTONDOWN, mouse_record(0, 0), ButtonDown { Button(ButtonName::Right) } },
        { WM_RBUTTONUP, mouse_record(0, 0), ButtonUp { Button(ButtonName::Right) } },
        { WM_MBUTTONDOWN, mouse_record(0, 0), ButtonDown { Button(ButtonName::Middle) } },
        { WM_MBUTTONUP, mouse_record(0, 0), ButtonUp { Button(ButtonName::Middle) } },
        { WM_XBUTTONDOWN, mouse_record(0, 0, XBUTTON1), ButtonDown { Button::unknown(1) } },
        { WM_XBUTTONUP, mouse_record(0, 0, XBUTTON2), ButtonUp { Button::unknown(2) } },
        { WM_MOUSEWHEEL, mouse_record(0, 0, 240), Wheel { 0, 2 } },
        { WM_MOUSEWHEEL, mouse_record(0, 0, -360), Wheel { 0, -3 } },
        // Less than a notch (a touchpad) truncates toward zero.
        { WM_MOUSEWHEEL, mouse_record(0, 0, -60), Wheel { 0, 0 } },
        { WM_MOUSEHWHEEL, mouse_record(0, 0, 130), Wheel { 1, 0 } },
        { WM_LBUTTONDBLCLK, mouse_record(0, 0), std::nullopt },
        { WM_CHAR, mouse_record(0, 0), std::nullopt },
        { WPARAM { 0x1'0000'0200 }, mouse_record(0, 0), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_mouse_message(c.message, c.record), c.expected)
            << fmt::format("{:#x}", c.message);
}

TEST(Win32HookMessages, KeyRecordsGoToKeysAndBackToTheSameVirtualKey)
{
    struct Case {
        DWORD virtual_code;
        Key key;
    };
    const Case cases[] = {
        { 0x41, Key(KeyName::KeyA) },
        { 0xA5, Key(KeyName::AltGr) },
        { 0x2C, Key(KeyName::PrintScreen) },
        // The generic modifiers have no variant of their own.
        { 0x10, Key::unknown(0x10) },
        { 0x11, Key::unknown(0x11) },
        { 0x12, Key::unknown(0x12) },
        { 0xAF, Key::unknown(private_key::volume_up) },
        { 0xB3, Key::unknown(private_key::play_pause) },
        { 0xA6, Key::unknown(0xA6) },
        // Only the low 16 bits of the record's code count.
        { 0x1'0041, Key(KeyName::KeyA) },
    };
    for (const Case& c : cases) {
        KBDLLHOOKSTRUCT record {};
        record.vkCode = c.virtual_code;
        for (const WPARAM message : { WPARAM { WM_KEYDOWN }, WPARAM { WM_SYSKEYDOWN } })
            EXPECT_EQ(translate_keyboard_message(message, record), HookEventKind { KeyDown { c.key } });
        for (const WPARAM message : { WPARAM { WM_KEYUP }, WPARAM { WM_SYSKEYUP } })
            EXPECT_EQ(translate_keyboard_message(message, record), HookEventKind { KeyUp { c.key } });
        EXPECT_FALSE(translate_keyboard_message(WM_CHAR, record));

        const auto records = input_records(KeyUp { c.key }, {});
        ASSERT_TRUE(records) << fmt::format("{:#x}", c.virtual_code);
        ASSERT_EQ(records->count, 1u);
        EXPECT_EQ(records->inputs[0].type, DWORD { INPUT_KEYBOARD });
        EXPECT_EQ(records->inputs[0].ki.wVk, c.virtual_code & 0xFFFF);
        EXPECT_EQ(records->inputs[0].ki.wScan, 0);
        EXPECT_EQ(records->inputs[0].ki.dwFlags, DWORD { KEYEVENTF_KEYUP });
    }
}

TEST(Win32HookMessages, OnlyUnmarkedEventsAreKnownForADevicesOwn)
{
    EXPECT_EQ(mouse_origin(mouse_record(0, 0, 0, LLMHF_INJECTED)), EventOrigin::Unknown);
    EXPECT_EQ(
        mouse_origin(mouse_record(0, 0, 0, LLMHF_INJECTED | LLMHF_LOWER_IL_INJECTED)), EventOrigin::Unknown);
    EXPECT_EQ(mouse_origin(mouse_record(0, 0)), EventOrigin::Physical);
    KBDLLHOOKSTRUCT key {};
    key.flags = LLKHF_INJECTED;
    EXPECT_EQ(keyboard_origin(key), EventOrigin::Unknown);
    key.flags = LLKHF_EXTENDED;
    EXPECT_EQ(keyboard_origin(key), EventOrigin::Physical);
}

TEST(Win32InputRecords, MovesCoverTheVirtualDesktopAndClampToItsEdges)
{
    const VirtualDesktop desktop { -1920, 0, 3840, 1080 };
    struct Case {
        Move move;
        LONG dx, dy;
    };
    const Case cases[] = {
        { { -1920, 0 }, 0, 0 },
        { { 1919, 1079 }, 65535, 65535 },
        { { -5000, 2000 }, 0, 65535 },
        { { 0, 539.6 }, 1920 * 65535 / 3839, 540 * 65535 / 1079 },
    };
    for (const Case& c : cases) {
        const auto records = input_records(c.move, desktop);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->count, 1u);
        const MOUSEINPUT& mouse = records->inputs[0].mi;
        EXPECT_EQ(records->inputs[0].type, DWORD { INPUT_MOUSE });
        EXPECT_EQ(mouse.dwFlags, DWORD { 0xC001 });
        EXPECT_EQ(mouse.dx, c.dx) << c.move.x;
        EXPECT_EQ(mouse.dy, c.dy) << c.move.y;
    }
    EXPECT_FALSE(input_records(Move { 10, 10 }, VirtualDesktop { 0, 0, 0, 1080 }));
}

TEST(Win32InputRecords, ButtonsAndWheelsGiveTheirFlagsAndData)
{
    struct Expected {
        DWORD flags;
        DWORD data;
    };
    struct Case {
        HookEventKind kind;
        std::vector<Expected> records;
    };
    const Case cases[] = {
        { ButtonDown { Button(ButtonName::Left) }, { { 0x2, 0 } } },
        { ButtonUp { Button(ButtonName::Left) }, { { 0x4, 0 } } },
        { ButtonDown { Button(ButtonName::Right) }, { { 0x8, 0 } } },
        { ButtonUp { Button(ButtonName::Right) }, { { 0x10, 0 } } },
        { ButtonDown { Button(ButtonName::Middle) }, { { 0x20, 0 } } },
        { ButtonUp { Button(ButtonName::Middle) }, { { 0x40, 0 } } },
        { ButtonDown { Button::unknown(2) }, { { 0x80, 2 } } },
        { ButtonUp { Button::unknown(1) }, { { 0x100, 1 } } },
        { Wheel { 0, -2 }, { { 0x800, static_cast<DWORD>(-240) } } },
        // The horizontal turn goes first.
        { Wheel { 1, 3 }, { { 0x1000, 120 }, { 0x800, 360 } } },
        { Wheel { 0, 0 }, {} },
    };
    for (const Case& c : cases) {
        const auto records = input_records(c.kind, {});
        ASSERT_TRUE(records);
        ASSERT_EQ(records->count, c.records.size());
        for (std::size_t index = 0; index < c.records.size(); ++index) {
            EXPECT_EQ(records->inputs[index].mi.dwFlags, c.records[index].flags);
            EXPECT_EQ(records->inputs[index].mi.mouseData, c.records[index].data);
        }
    }
}

TEST(Win32InputRecords, WhatHasNoRecordFailsBeforeAnythingIsSent)
{
    const HookEventKind refused[] = {
        KeyDown { Key(KeyName::KpReturn) },
        KeyDown { Key(KeyName::Function) },
        KeyDown { Key::unknown(private_key::brightness_up) },
        KeyDown { Key::unknown(0x10000) },
        Wheel { 0, wheel_notch_injection_limit + 1 },
    };
    for (const HookEventKind& kind : refused) {
        std::size_t sent = 0;
        Win32Injector injector([&](UINT, INPUT*, int) {
            ++sent;
            return UINT { 1 };
        });
        EXPECT_FALSE(injector.inject(kind));
        EXPECT_EQ(sent, 0u);
    }
    const auto highest = input_records(KeyDown { Key::unknown(0xFFFF) }, {});
    ASSERT_TRUE(highest);
    EXPECT_EQ(highest->inputs[0].ki.wVk, 0xFFFF);
}

TEST(Win32Injector, AFailedFirstWheelRecordSendsNoSecond)
{
    std::vector<DWORD> sent;
    Win32Injector injector([&](UINT count, INPUT* inputs, int size) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(size, static_cast<int>(sizeof(INPUT)));
        sent.push_back(inputs->mi.dwFlags);
        return UINT { 0 };
    });
    EXPECT_FALSE(injector.inject(Wheel { 1, 1 }));
    EXPECT_EQ(sent, std::vector<DWORD> { MOUSEEVENTF_HWHEEL });
}

TEST(Win32Injector, LetsGoOfWhatItStillHoldsLastPressedFirst)
{
    std::vector<INPUT> sent;
    Win32Injector injector([&](UINT, INPUT* inputs, int) {
        sent.push_back(*inputs);
        return UINT { 1 };
    });
    for (const HookEventKind& kind : std::vector<HookEventKind> { KeyDown { Key(KeyName::ShiftLeft) },
             ButtonDown { Button(ButtonName::Right) }, KeyDown { Key(KeyName::KeyA) },
             KeyDown { Key(KeyName::KeyA) }, KeyUp { Key(KeyName::ShiftLeft) } })
        ASSERT_TRUE(injector.inject(kind));
    sent.clear();
    EXPECT_EQ(injector.release_held(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, DWORD { INPUT_KEYBOARD });
    EXPECT_EQ(sent[0].ki.wVk, 0x41);
    EXPECT_EQ(sent[0].ki.dwFlags, DWORD { KEYEVENTF_KEYUP });
    EXPECT_EQ(sent[1].type, DWORD { INPUT_MOUSE });
    EXPECT_EQ(sent[1].mi.dwFlags, DWORD { MOUSEEVENTF_RIGHTUP });
    EXPECT_EQ(injector.release_held(), 0u);
}

} // namespace
} // namespace velmora::evtap::win32
