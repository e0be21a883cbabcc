// Keys between two X servers with the layouts people use, read on one as the keyboard hook
// reads them and injected on the other as the injector does: two servers with the same German,
// French, UK or US layout type every key of the typing block exactly, on every level (Shift and
// AltGr symbols, dead keys that then compose); between different layouts letters keep their
// names; the keypad is named by the sender's Num Lock and typed as named whatever the
// receiver's; a layout switched while both run is followed; and a key held for a sender is not
// repeated by the receiving server, so a sender that goes silent types nothing more.

#include "evtap/virtual_keys.hpp"
#include "support/xvfb_server.hpp"

#include <gtest/gtest.h>

// X's macros (None, Bool ...) only after GoogleTest.
#include "evtap/x11/x11_injector.hpp"
#include "evtap/x11/x11_key_reader.hpp"
#include "support/eventually.hpp"
#include "support/x11_raw_input_watcher.hpp"
#include "support/x11_text_window.hpp"
#include "support/x_display_handle.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/extensions/XTest.h>
#include <array>
#include <cstring>
#include <set>

namespace velmora::evtap::x11 {
namespace {

using namespace std::chrono_literals;
using test::DisplayHandle;
using velmora::testing::eventually;

// The typing block by XKB key name, and the right Alt key that gives the third level.
constexpr std::array<const char*, 49> typing_keys { "TLDE", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06",
    "AE07", "AE08", "AE09", "AE10", "AE11", "AE12", "AD01", "AD02", "AD03", "AD04", "AD05", "AD06", "AD07",
    "AD08", "AD09", "AD10", "AD11", "AD12", "AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07", "AC08",
    "AC09", "AC10", "AC11", "BKSL", "LSGT", "AB01", "AB02", "AB03", "AB04", "AB05", "AB06", "AB07", "AB08",
    "AB09", "AB10", "RALT" };

std::vector<unsigned> typing_keycodes(Display* display)
{
    std::vector<unsigned> keycodes;
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return keycodes;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success) {
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
            const std::string name(keyboard->names->keys[keycode].name,
                strnlen(keyboard->names->keys[keycode].name, XkbKeyNameLength));
            for (const char* wanted : typing_keys)
                if (name == wanted) keycodes.push_back(static_cast<unsigned>(keycode));
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return keycodes;
}

// A keysym's name; Unicode keysyms by their code (Xlib allocates their names and never frees them).
std::string keysym_name(::KeySym keysym)
{
    if (keysym == NoSymbol) return "-";
    if ((keysym & 0xFF000000) == 0x01000000) return fmt::format("U+{:04X}", keysym & 0xFFFFFF);
    const char* name = XKeysymToString(keysym);
    return name ? name : fmt::format("{:#x}", keysym);
}

// The symbols of a key on its four levels (plain, Shift, AltGr, Shift+AltGr), by name.
std::string levels(Display* display, unsigned keycode)
{
    std::string text;
    for (int level = 0; level < 4; ++level)
        text += (level ? " " : "")
            + keysym_name(XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, level));
    return text;
}

// Whether the server repeats a key by itself (XKB's per-key repeat of the core keyboard).
bool repeats(Display* display, unsigned keycode)
{
    XkbDescPtr keyboard = XkbAllocKeyboard();
    XkbGetControls(display, XkbPerKeyRepeatMask, keyboard);
    const bool on = (keyboard->ctrls->per_key_repeat[keycode / 8] >> (keycode % 8)) & 1;
    XkbFreeKeyboard(keyboard, 0, True);
    return on;
}

void set_repeats(Display* display, unsigned keycode, bool on)
{
    XkbDescPtr keyboard = XkbAllocKeyboard();
    XkbGetControls(display, XkbPerKeyRepeatMask, keyboard);
    unsigned char& bits = keyboard->ctrls->per_key_repeat[keycode / 8];
    bits = static_cast<unsigned char>(on ? bits | (1u << (keycode % 8)) : bits & ~(1u << (keycode % 8)));
    XkbSetControls(display, XkbPerKeyRepeatMask, keyboard);
    XkbFreeKeyboard(keyboard, 0, True);
    XSync(display, False);
}

unsigned locked_mods(Display* display)
{
    XkbStateRec state {};
    XkbGetState(display, XkbUseCoreKbd, &state);
    return state.locked_mods;
}

// A hand's Num Lock: pressed and released on the keyboard until the lock is as wanted.
void set_num_lock(Display* display, bool on)
{
    const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    if (((locked_mods(display) & mask) != 0) == on) return;
    const KeyCode key = XKeysymToKeycode(display, XK_Num_Lock);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
}

class X11LayoutsTest : public ::testing::Test {
protected:
    // A sending and a receiving server for the whole suite.
    static inline std::optional<test::XvfbServer> sender_server;
    static inline std::optional<test::XvfbServer> receiver_server;
    static inline std::string server_problem;

    static void SetUpTestSuite()
    {
        if (auto started = test::XvfbServer::start(server_problem, "640x480x24"))
            sender_server.emplace(std::move(*started));
        if (auto started = test::XvfbServer::start(server_problem, "640x480x24"))
            receiver_server.emplace(std::move(*started));
    }
    static void TearDownTestSuite()
    {
        sender_server.reset();
        receiver_server.reset();
    }

    void SetUp() override
    {
        if (!sender_server || !receiver_server) GTEST_SKIP() << "no X server: " << server_problem;
        if (!sender_server->run({ "setxkbmap", "us" })) GTEST_SKIP() << "setxkbmap does not run";
    }

    // Both servers' layouts, set as setxkbmap sets them, then fresh clients on both.
    void use_layouts(const char* sender_layout, const char* receiver_layout)
    {
        ASSERT_TRUE(sender_server->run({ "setxkbmap", sender_layout }));
        ASSERT_TRUE(receiver_server->run({ "setxkbmap", receiver_layout }));
        sender.reset(XOpenDisplay(sender_server->display_name().c_str()));
        receiver.reset(XOpenDisplay(receiver_server->display_name().c_str()));
        ASSERT_TRUE(sender && receiver);
        watcher.emplace(receiver_server->display_name());
        ASSERT_TRUE(watcher->ready());
        injector.emplace(receiver_server->display_name());
        ASSERT_TRUE(injector->connect());
    }

    // The keycode the receiver was given for one press and release of `key`; 0 when none.
    unsigned injected_keycode(Key key)
    {
        watcher->clear();
        if (!injector->inject(KeyDown { key }) || !injector->inject(KeyUp { key })) return 0;
        const std::vector<int> seen = watcher->read_keycodes(2);
        if (seen.size() != 2 || seen[0] <= 0 || seen[1] != -seen[0]) return 0;
        return static_cast<unsigned>(seen[0]);
    }

    DisplayHandle sender;
    DisplayHandle receiver;
    std::optional<test::RawInputWatcher> watcher;
    std::optional<Injector> injector;
};

TEST_F(X11LayoutsTest, TwoComputersWithTheSameLayoutTypeEveryKeyOnEveryLevel)
{
    for (const char* layout : { "de", "fr", "gb", "us" }) {
        SCOPED_TRACE(layout);
        use_layouts(layout, layout);
        const Keymap keymap = Keymap::read(sender.get());
        const std::vector<unsigned> keycodes = typing_keycodes(sender.get());
        ASSERT_EQ(keycodes.size(), typing_keys.size());
        std::set<std::string> names;
        for (unsigned keycode : keycodes) {
            const Key key = keymap.key_for_keycode(keycode, NumLock::Off);
            const std::string sent = levels(sender.get(), keycode);
            EXPECT_FALSE(key.is_unknown()) << sent << " travels as a code other computers drop";
            EXPECT_TRUE(names.insert(fmt::format("{}", key)).second)
                << sent << " shares its name " << fmt::format("{}", key);
            const unsigned arrived = injected_keycode(key);
            EXPECT_EQ(levels(receiver.get(), arrived), sent) << "sent as " << fmt::format("{}", key);
        }
    }
}

TEST_F(X11LayoutsTest, TheSameLayoutTypesNationalLettersDeadKeysAndAltGrSymbolsAsText)
{
    struct Row {
        const char* layout;
        // What the person presses: keysym names in order, a "+" joining keys held together.
        std::vector<std::vector<const char*>> strokes;
        const char* typed;
    };
    const Row rows[] = {
        { "de",
            { { "adiaeresis" }, { "odiaeresis" }, { "udiaeresis" }, { "ssharp" }, { "dead_circumflex" },
                { "e" }, { "dead_acute" }, { "a" }, { "ISO_Level3_Shift", "q" }, { "ISO_Level3_Shift", "e" },
                { "Shift_L", "udiaeresis" } },
            "äöüßêá@€Ü" },
        { "fr",
            { { "ugrave" }, { "twosuperior" }, { "dead_circumflex" }, { "o" },
                { "Shift_L", "dead_circumflex" }, { "e" }, { "eacute" }, { "egrave" },
                { "ISO_Level3_Shift", "agrave" }, { "parenright" } },
            "ù²ôëéè@)" },
        { "gb",
            { { "Shift_L", "3" }, { "numbersign" }, { "Shift_L", "numbersign" }, { "backslash" }, { "grave" },
                { "Shift_L", "apostrophe" }, { "ISO_Level3_Shift", "4" } },
            "£#~\\`@€" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layout);
        use_layouts(row.layout, row.layout);
        test::TextWindow window(receiver_server->display_name());
        ASSERT_TRUE(window.ready()) << "no input method on the receiving server";
        const Keymap keymap = Keymap::read(sender.get());
        for (const auto& stroke : row.strokes) {
            std::vector<Key> keys;
            for (const char* name : stroke) {
                const KeyCode keycode = XKeysymToKeycode(sender.get(), XStringToKeysym(name));
                ASSERT_NE(keycode, 0) << name;
                keys.push_back(keymap.key_for_keycode(keycode, NumLock::Off));
            }
            for (const Key& key : keys)
                ASSERT_TRUE(injector->inject(KeyDown { key }));
            for (auto key = keys.rbegin(); key != keys.rend(); ++key)
                ASSERT_TRUE(injector->inject(KeyUp { *key }));
        }
        EXPECT_EQ(window.read(5s, row.typed), row.typed);
    }
}

TEST_F(X11LayoutsTest, BetweenDifferentLayoutsLettersKeepTheirNamesAndNoKeyIsLost)
{
    const std::pair<const char*, const char*> pairs[]
        = { { "us", "de" }, { "de", "us" }, { "fr", "de" }, { "de", "fr" }, { "gb", "fr" }, { "fr", "gb" } };
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(fmt::format("{} to {}", from, to));
        use_layouts(from, to);
        const Keymap keymap = Keymap::read(sender.get());
        for (unsigned keycode : typing_keycodes(sender.get())) {
            const Key key = keymap.key_for_keycode(keycode, NumLock::Off);
            const ::KeySym plain = XkbKeycodeToKeysym(sender.get(), static_cast<KeyCode>(keycode), 0, 0);
            const unsigned arrived = injected_keycode(key);
            EXPECT_NE(arrived, 0u) << levels(sender.get(), keycode) << " was lost";
            if (plain >= XK_a && plain <= XK_z) {
                EXPECT_EQ(XkbKeycodeToKeysym(receiver.get(), static_cast<KeyCode>(arrived), 0, 0), plain)
                    << keysym_name(plain) << " arrived as " << levels(receiver.get(), arrived);
            }
        }
    }
}

TEST_F(X11LayoutsTest, TheKeypadIsNamedByTheSendersNumLockAndTypedSoWhateverTheReceiversIs)
{
    struct Row {
        bool sender_lock;
        bool receiver_lock;
        Key named;
        const char* typed;
    };
    const Row rows[] = {
        { true, true, KeyName::Kp1, "1" },
        { true, false, KeyName::Kp1, "1" },
        { false, true, KeyName::End, "" },
        { false, false, KeyName::End, "" },
    };
    use_layouts("de", "de");
    KeyReader reader(sender.get());
    const KeyCode keypad_1 = XKeysymToKeycode(sender.get(), XK_KP_1);
    const KeyCode keypad_decimal = XKeysymToKeycode(sender.get(), XK_KP_Delete);
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("sender's Num Lock {}, receiver's {}", row.sender_lock, row.receiver_lock));
        DisplayHandle hand(XOpenDisplay(sender_server->display_name().c_str()));
        set_num_lock(hand.get(), row.sender_lock);
        set_num_lock(receiver.get(), row.receiver_lock);
        const unsigned receiver_locks = locked_mods(receiver.get());
        // The reader learns the lock from the server's notice, as the hook does.
        const unsigned mask = reader.keymap().num_lock_mask();
        ASSERT_TRUE(eventually(
            [&] {
                while (XPending(sender.get()) > 0) {
                    XEvent event;
                    XNextEvent(sender.get(), &event);
                    reader.follow(event);
                }
                return ((locked_mods(sender.get()) & mask) != 0) == row.sender_lock
                    && reader.key(keypad_1, true) == row.named;
            },
            2s));
        EXPECT_EQ(reader.key(keypad_1, false), row.named);
        const Key decimal = reader.key(keypad_decimal, true);
        EXPECT_EQ(reader.key(keypad_decimal, false), decimal);
        EXPECT_EQ(decimal, row.sender_lock ? Key(KeyName::KpDelete) : Key(KeyName::Delete));

        test::TextWindow window(receiver_server->display_name());
        ASSERT_TRUE(window.ready());
        for (const Key& key : { row.named, decimal, Key(KeyName::KeyX) }) {
            ASSERT_TRUE(injector->inject(KeyDown { key }));
            ASSERT_TRUE(injector->inject(KeyUp { key }));
        }
        // The German keypad writes a decimal comma; Delete writes DEL.
        const std::string expected = std::string(row.typed) + (row.sender_lock ? "," : "\x7f") + "x";
        EXPECT_EQ(window.read(5s, "x"), expected);
        EXPECT_EQ(locked_mods(receiver.get()), receiver_locks) << "the receiver's own locks changed";
    }
    set_num_lock(receiver.get(), false);
}

TEST_F(X11LayoutsTest, ALayoutSwitchedWhileRunningIsFollowedByReaderAndInjector)
{
    use_layouts("us", "us");
    KeyReader reader(sender.get());
    const KeyCode sender_z = XKeysymToKeycode(sender.get(), XK_z);
    ASSERT_EQ(reader.key(sender_z, true), Key(KeyName::KeyZ));
    ASSERT_EQ(reader.key(sender_z, false), Key(KeyName::KeyZ));
    const KeyCode receiver_y = XKeysymToKeycode(receiver.get(), XK_y);
    ASSERT_EQ(injected_keycode(KeyName::KeyY), receiver_y);

    const auto switched_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender_server->run({ "setxkbmap", "fr" }));
    ASSERT_TRUE(receiver_server->run({ "setxkbmap", "de" }));
    // French has w where US has z; German has z where US has y.
    ASSERT_TRUE(eventually(
        [&] {
            while (XPending(sender.get()) > 0) {
                XEvent event;
                XNextEvent(sender.get(), &event);
                reader.follow(event);
            }
            const Key key = reader.key(sender_z, true);
            (void)reader.key(sender_z, false);
            return key == Key(KeyName::KeyW);
        },
        5s))
        << "the reader kept the old layout";
    const auto followed_at = std::chrono::steady_clock::now();
    // A new client reads the new layout: this one's Xlib keeps the old one.
    DisplayHandle fresh(XOpenDisplay(receiver_server->display_name().c_str()));
    const KeyCode german_y = XKeysymToKeycode(fresh.get(), XK_y);
    ASSERT_NE(german_y, receiver_y);
    EXPECT_EQ(injected_keycode(KeyName::KeyY), german_y) << "the injector kept the old layout";
    std::printf("[ FIGURE ] layout switch followed %lld ms after setxkbmap began\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(followed_at - switched_at).count()));
}

// The receiving server's own repeat of a key held for a sender is off: repeats are the
// sender's presses. Another client's key still repeats there, and so does the key once let go.
TEST_F(X11LayoutsTest, AKeyHeldForASenderRepeatsOnlyAsTheSenderRepeatsIt)
{
    use_layouts("us", "us");
    // A short delay, so that the server's repeat shows within the wait below.
    ASSERT_TRUE(XkbSetAutoRepeatRate(receiver.get(), XkbUseCoreKbd, 100, 20));
    XSync(receiver.get(), False);
    test::TextWindow window(receiver_server->display_name());
    ASSERT_TRUE(window.ready());
    const auto count = [&](char c) { return std::count(window.text().begin(), window.text().end(), c); };

    // Another client holding w: the server repeats it.
    const KeyCode w = XKeysymToKeycode(receiver.get(), XK_w);
    XTestFakeKeyEvent(receiver.get(), w, True, CurrentTime);
    XSync(receiver.get(), False);
    window.read(600ms);
    XTestFakeKeyEvent(receiver.get(), w, False, CurrentTime);
    XSync(receiver.get(), False);
    ASSERT_GT(count('w'), 3) << "this server does not repeat held keys: the test shows nothing";

    // v held for a sender that then goes silent: one v, however long it waits.
    ASSERT_TRUE(injector->inject(KeyDown { KeyName::KeyV }));
    window.read(600ms);
    EXPECT_EQ(count('v'), 1) << window.text();
    // The sender's own repeats arrive one by one.
    for (int repeat = 0; repeat < 3; ++repeat)
        ASSERT_TRUE(injector->inject(KeyDown { KeyName::KeyV }));
    window.read(600ms);
    EXPECT_EQ(count('v'), 4) << window.text();
    ASSERT_TRUE(injector->inject(KeyUp { KeyName::KeyV }));

    // Let go, v repeats again for a hand; and a key held when the injector ends repeats too.
    ASSERT_TRUE(injector->inject(KeyDown { KeyName::KeyQ }));
    injector.reset();
    const KeyCode q = XKeysymToKeycode(receiver.get(), XK_q);
    XTestFakeKeyEvent(receiver.get(), q, False, CurrentTime);
    for (KeyCode key : { XKeysymToKeycode(receiver.get(), XK_v), q }) {
        window.clear();
        XTestFakeKeyEvent(receiver.get(), key, True, CurrentTime);
        XSync(receiver.get(), False);
        window.read(600ms);
        XTestFakeKeyEvent(receiver.get(), key, False, CurrentTime);
        XSync(receiver.get(), False);
        EXPECT_GT(window.text().size(), 3u)
            << "keycode " << int(key) << " no longer repeats: " << window.text();
    }
    XkbSetAutoRepeatRate(receiver.get(), XkbUseCoreKbd, 660, 40);
    XSync(receiver.get(), False);
}

// A program that ended while it held v for a sender left v down with its repeat off: the next
// one lets go of it and v repeats again. Shift, which the server never repeats, stays so.
TEST_F(X11LayoutsTest, AKeyAnEarlierRunLeftHeldRepeatsAgainOnceLetGo)
{
    use_layouts("us", "us");
    const unsigned v = XKeysymToKeycode(receiver.get(), XK_v);
    const unsigned shift = XKeysymToKeycode(receiver.get(), XK_Shift_L);
    ASSERT_FALSE(repeats(receiver.get(), shift));
    {
        DisplayHandle crashed(XOpenDisplay(receiver_server->display_name().c_str()));
        set_repeats(crashed.get(), v, false);
        XTestFakeKeyEvent(crashed.get(), v, True, CurrentTime);
        XTestFakeKeyEvent(crashed.get(), shift, True, CurrentTime);
        XSync(crashed.get(), False);
    }
    ASSERT_FALSE(repeats(receiver.get(), v));
    Injector fresh(receiver_server->display_name());
    EXPECT_EQ(fresh.release_held(), 2u);
    EXPECT_TRUE(repeats(receiver.get(), v));
    EXPECT_FALSE(repeats(receiver.get(), shift));
}

} // namespace
} // namespace velmora::evtap::x11
