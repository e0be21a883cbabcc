// Injection through XTest against an Xvfb of this suite's own, watched by an independent
// client: every key of the server's keymap read as the hook reads it and injected back arrives
// as the same key; the keys a Windows computer sends land on the keys they name; the wheel turns
// in four directions; a press is judged by what the server's XTest keyboard holds, as its
// events tell, not only by our own presses; and what an earlier injector left held is let go.

#include "evtap/virtual_keys.hpp"
#include "evtap/x11/x11_keysyms.hpp"
#include "support/xvfb_server.hpp"

#include <gtest/gtest.h>

// X's macros (None, Bool ...) only after GoogleTest.
#include "evtap/x11/x11_injector.hpp"
#include "evtap/x11/x11_raw_events.hpp"
#include "support/eventually.hpp"
#include "support/x11_raw_input_watcher.hpp"
#include "support/x_display_handle.hpp"

#include <X11/extensions/XTest.h>

namespace velmora::evtap::x11 {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;

using test::DisplayCloser;
using test::DisplayHandle;

class X11InjectorTest : public ::testing::Test {
protected:
    // One X server for the whole suite.
    static inline std::optional<test::XvfbServer> server;
    static inline std::string server_problem;

    static void SetUpTestSuite()
    {
        if (auto started = test::XvfbServer::start(server_problem, "1024x768x24"))
            server.emplace(std::move(*started));
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!server) GTEST_SKIP() << "no X server: " << server_problem;
        client.reset(XOpenDisplay(server->display_name().c_str()));
        ASSERT_TRUE(client);
        watcher.emplace(server->display_name());
        ASSERT_TRUE(watcher->ready()) << "the X server has no XInput2";
        injector.emplace(server->display_name());
        ASSERT_TRUE(injector->connect());
    }

    // The keycode of a keysym name on the server's keymap; 0 when it has none.
    unsigned keycode_of(const char* name) const
    {
        const ::KeySym keysym = XStringToKeysym(name);
        return keysym == NoSymbol ? 0 : XKeysymToKeycode(client.get(), keysym);
    }

    bool held_by_server(unsigned keycode) const
    {
        char keys[32] = {};
        XQueryKeymap(client.get(), keys);
        return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
    }

    // Another XTest client's key, as a second program injecting on this display would press it.
    void other_client_key(unsigned keycode, bool down) const
    {
        XTestFakeKeyEvent(client.get(), keycode, down ? True : False, CurrentTime);
        XSync(client.get(), False);
    }

    // Injects a press and a release of `key`; what the watcher saw.
    std::vector<std::string> press_and_release(Key key)
    {
        watcher->clear();
        EXPECT_TRUE(injector->inject(KeyDown { key }));
        EXPECT_TRUE(injector->inject(KeyUp { key }));
        return watcher->read(2);
    }

    DisplayHandle client;
    std::optional<test::RawInputWatcher> watcher;
    std::optional<Injector> injector;
};

TEST_F(X11InjectorTest, EveryKeyReadFromTheKeymapIsInjectedAsItself)
{
    struct Row {
        const char* keysym;
        Key key; // what it travels as
        const char* arrives; // the level-one symbol of the key it is injected as
    };
    const Key volume_up = Key::unknown(private_key::volume_up);
    // clang-format off
    const Row rows[] = {
        { "Shift_L", KeyName::ShiftLeft, "Shift_L" }, { "Shift_R", KeyName::ShiftRight, "Shift_R" },
        { "Control_L", KeyName::ControlLeft, "Control_L" }, { "Control_R", KeyName::ControlRight, "Control_R" },
        { "Alt_L", KeyName::Alt, "Alt_L" },
        { "Alt_R", KeyName::AltGr, "Alt_R" },
        // The US map's extra third-level key has no key of its own on a US keyboard.
        { "ISO_Level3_Shift", KeyName::AltGr, "Alt_R" },
        { "Super_L", KeyName::MetaLeft, "Super_L" }, { "Super_R", KeyName::MetaRight, "Super_R" },
        { "Caps_Lock", KeyName::CapsLock, "Caps_Lock" }, { "Num_Lock", KeyName::NumLock, "Num_Lock" },
        { "Scroll_Lock", KeyName::ScrollLock, "Scroll_Lock" },
        // The keypad without Num Lock travels as the keys it then acts as.
        { "KP_Insert", KeyName::Insert, "Insert" }, { "KP_End", KeyName::End, "End" },
        { "KP_Down", KeyName::DownArrow, "Down" }, { "KP_Next", KeyName::PageDown, "Next" },
        { "KP_Left", KeyName::LeftArrow, "Left" }, { "KP_Begin", Key::unknown(0x0C), "KP_Begin" },
        { "KP_Right", KeyName::RightArrow, "Right" }, { "KP_Home", KeyName::Home, "Home" },
        { "KP_Up", KeyName::UpArrow, "Up" }, { "KP_Prior", KeyName::PageUp, "Prior" },
        { "KP_Delete", KeyName::Delete, "Delete" }, { "KP_Divide", KeyName::KpDivide, "KP_Divide" },
        { "KP_Multiply", KeyName::KpMultiply, "KP_Multiply" }, { "KP_Subtract", KeyName::KpMinus, "KP_Subtract" },
        { "KP_Add", KeyName::KpPlus, "KP_Add" }, { "KP_Enter", KeyName::KpReturn, "KP_Enter" },
        { "XF86AudioRaiseVolume", volume_up, "XF86AudioRaiseVolume" },
        { "XF86AudioLowerVolume", Key::unknown(private_key::volume_down), "XF86AudioLowerVolume" },
        { "XF86AudioMute", Key::unknown(private_key::mute), "XF86AudioMute" },
        { "XF86AudioPlay", Key::unknown(private_key::play_pause), "XF86AudioPlay" },
        { "XF86AudioNext", Key::unknown(private_key::next_track), "XF86AudioNext" },
        { "XF86AudioPrev", Key::unknown(private_key::previous_track), "XF86AudioPrev" },
        { "XF86AudioStop", Key::unknown(private_key::stop), "XF86AudioStop" },
        { "XF86AudioForward", Key::unknown(private_key::fast_forward), "XF86AudioForward" },
        { "XF86AudioRewind", Key::unknown(private_key::rewind), "XF86AudioRewind" },
        { "XF86MonBrightnessUp", Key::unknown(private_key::brightness_up), "XF86MonBrightnessUp" },
        { "XF86MonBrightnessDown", Key::unknown(private_key::brightness_down), "XF86MonBrightnessDown" },
        { "Menu", Key::unknown(0x5D), "Menu" }, { "Print", KeyName::PrintScreen, "Print" },
        { "Pause", KeyName::Pause, "Pause" }, { "Insert", KeyName::Insert, "Insert" },
        { "Return", KeyName::Return, "Return" }, { "Escape", KeyName::Escape, "Escape" },
        { "less", KeyName::IntlBackslash, "less" }, { "grave", KeyName::BackQuote, "grave" },
        { "a", KeyName::KeyA, "a" }, { "F12", KeyName::F12, "F12" },
    };
    // clang-format on
    const Keymap keymap = Keymap::read(client.get());
    for (const Row& row : rows) {
        const unsigned keycode = keycode_of(row.keysym);
        ASSERT_NE(keycode, 0u) << row.keysym << " is not on the server's keymap";
        const Key read = keymap.key_for_keycode(keycode, NumLock::Off);
        EXPECT_EQ(read, row.key) << row.keysym << " read as " << fmt::format("{}", read);
        const std::string arrives(row.arrives);
        EXPECT_EQ(press_and_release(read), (std::vector { "press " + arrives, "release " + arrives }))
            << row.keysym;
    }
}

TEST_F(X11InjectorTest, TheKeysAWindowsComputerSendsLandOnTheKeysTheyName)
{
    struct Row {
        std::uint16_t virtual_key;
        const char* arrives;
    };
    // clang-format off
    const Row rows[] = {
        { 0xA0, "Shift_L" }, { 0xA1, "Shift_R" }, { 0xA2, "Control_L" }, { 0xA3, "Control_R" },
        { 0xA4, "Alt_L" }, { 0xA5, "Alt_R" }, { 0x5B, "Super_L" }, { 0x5C, "Super_R" },
        // The generic modifiers a Windows program may send.
        { 0x10, "Shift_L" }, { 0x11, "Control_L" }, { 0x12, "Alt_L" },
        { 0x14, "Caps_Lock" }, { 0x90, "Num_Lock" }, { 0x91, "Scroll_Lock" },
        { 0x60, "KP_Insert" }, { 0x61, "KP_End" }, { 0x65, "KP_Begin" }, { 0x69, "KP_Prior" },
        { 0x6A, "KP_Multiply" }, { 0x6B, "KP_Add" }, { 0x6D, "KP_Subtract" }, { 0x6E, "KP_Delete" },
        { 0x6F, "KP_Divide" },
        { 0xAD, "XF86AudioMute" }, { 0xAE, "XF86AudioLowerVolume" }, { 0xAF, "XF86AudioRaiseVolume" },
        { 0xB0, "XF86AudioNext" }, { 0xB1, "XF86AudioPrev" }, { 0xB2, "XF86AudioStop" },
        { 0xB3, "XF86AudioPlay" },
        { 0x5D, "Menu" }, { 0x2C, "Print" }, { 0x0D, "Return" }, { 0xE2, "less" }, { 0x41, "a" },
    };
    // clang-format on
    for (const Row& row : rows) {
        const Key key = virtual_code_to_key(row.virtual_key);
        const std::string arrives(row.arrives);
        EXPECT_EQ(press_and_release(key), (std::vector { "press " + arrives, "release " + arrives }))
            << fmt::format("virtual key {:#x} as {}", row.virtual_key, key);
    }
}

TEST_F(X11InjectorTest, TheWheelTurnsInFourDirectionsAndReadsBackAsItTurned)
{
    const Wheel turns[] = { { 0, 1 }, { 0, -1 }, { -1, 0 }, { 1, 0 } };
    for (const Wheel& turn : turns) {
        watcher->clear();
        ASSERT_TRUE(injector->inject(turn));
        const auto seen = watcher->read(2);
        ASSERT_EQ(seen.size(), 2u) << turn.delta_x << "," << turn.delta_y;
        ASSERT_TRUE(seen[0].starts_with("button down "));
        const int button = std::stoi(seen[0].substr(std::string_view("button down ").size()));
        EXPECT_EQ(raw_button_event(button, true), std::optional<HookEventKind>(turn)) << "button " << button;
    }
}

TEST_F(X11InjectorTest, APressIsSentWhenAnotherClientLetTheKeyGo)
{
    const unsigned shift = keycode_of("Shift_L");
    ASSERT_TRUE(injector->inject(KeyDown { KeyName::ShiftLeft }));
    ASSERT_TRUE(eventually([&] { return held_by_server(shift); }, 2s));
    // Another XTest client lets go of it: the server's XTest keyboard is shared.
    other_client_key(shift, false);
    ASSERT_FALSE(held_by_server(shift));
    ASSERT_TRUE(injector->inject(KeyDown { KeyName::ShiftLeft }));
    EXPECT_TRUE(eventually([&] { return held_by_server(shift); }, 2s)) << "the press was dropped";
    ASSERT_TRUE(injector->inject(KeyUp { KeyName::ShiftLeft }));
    EXPECT_TRUE(eventually([&] { return !held_by_server(shift); }, 2s));
}

// The server does not repeat a key held for a sender: each of the sender's repeats is let go
// and pressed again, as the server repeats keys.
TEST_F(X11InjectorTest, ARepeatOfAKeyHeldForASenderIsPressedAgain)
{
    watcher->clear();
    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(injector->inject(KeyDown { KeyName::KeyQ }));
    ASSERT_TRUE(injector->inject(KeyUp { KeyName::KeyQ }));
    EXPECT_EQ(watcher->read(6),
        (std::vector<std::string> {
            "press q", "release q", "press q", "release q", "press q", "release q" }));
}

// The events of earlier taps come back while later ones are sent: none of them may make a
// fresh press look like a repeat.
TEST_F(X11InjectorTest, EveryTapOfAKeyTappedFastArrives)
{
    constexpr int taps = 50;
    watcher->clear();
    std::vector<std::string> expected;
    for (int tap = 0; tap < taps; ++tap) {
        ASSERT_TRUE(injector->inject(KeyDown { KeyName::KeyW }));
        ASSERT_TRUE(injector->inject(KeyUp { KeyName::KeyW }));
        expected.insert(expected.end(), { "press w", "release w" });
    }
    EXPECT_EQ(watcher->read(expected.size()), expected);
}

TEST_F(X11InjectorTest, AKeyHeldBeforeTheInjectorStartedIsNotPressedAgainAndItsReleaseLetsGo)
{
    const unsigned shift = keycode_of("Shift_R");
    watcher->clear();
    other_client_key(shift, true);
    ASSERT_EQ(watcher->read(1), (std::vector<std::string> { "press Shift_R" }));
    Injector fresh(server->display_name());
    ASSERT_TRUE(fresh.connect());
    watcher->clear();
    ASSERT_TRUE(fresh.inject(KeyDown { KeyName::ShiftRight }));
    ASSERT_TRUE(fresh.inject(KeyUp { KeyName::ShiftRight }));
    EXPECT_EQ(watcher->read(1), (std::vector<std::string> { "release Shift_R" }));
    EXPECT_TRUE(eventually([&] { return !held_by_server(shift); }, 2s));
}

TEST_F(X11InjectorTest, WhatAnEarlierInjectorLeftHeldIsLetGo)
{
    const unsigned shift = keycode_of("Shift_L");
    {
        // A program that pressed Shift and button 1 through XTest and ended without letting go.
        DisplayHandle crashed(XOpenDisplay(server->display_name().c_str()));
        ASSERT_TRUE(crashed);
        XTestFakeKeyEvent(crashed.get(), shift, True, CurrentTime);
        XTestFakeButtonEvent(crashed.get(), 1, True, CurrentTime);
        XSync(crashed.get(), False);
    }
    ASSERT_TRUE(eventually([&] { return held_by_server(shift); }, 2s));
    Injector fresh(server->display_name());
    EXPECT_EQ(fresh.release_held(), 2u);
    EXPECT_TRUE(eventually([&] { return !held_by_server(shift); }, 2s));
    ::Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    XQueryPointer(
        client.get(), DefaultRootWindow(client.get()), &root, &child, &x, &y, &window_x, &window_y, &mask);
    EXPECT_EQ(mask & Button1Mask, 0u) << "button 1 is still down";
    EXPECT_EQ(fresh.release_held(), 0u) << "nothing is left to let go";
}

} // namespace
} // namespace velmora::evtap::x11
