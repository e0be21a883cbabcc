// Keys between two desktops as a hand presses them: A and B are velmora-node processes in two
// network namespaces, each on an Xvfb with a window manager, in one group with B to the right
// of A. The people at A and B are XTest clients on their own displays; what a desktop was given
// is read by another client on it: raw key events, a window that takes typed text and wheel
// clicks, and the keyboard state.

#include "support/child_program.hpp"
#include "two_desktops.hpp"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

// Xlib's macros only after GoogleTest.
#include "support/x11_text_window.hpp"

namespace velmora::e2e {
namespace {

using nlohmann::json;

bool holds(XDesk& desk, unsigned keycode)
{
    const std::vector<unsigned> held = desk.held_keys();
    return std::ranges::find(held, keycode) != held.end();
}

// The keycode of the next press B's desktop is given, within the step limit; 0 when none came.
unsigned next_press(XDesk& watcher)
{
    const auto deadline = Clock::now() + desk_step_limit;
    while (Clock::now() < deadline) {
        auto seen = watcher.next_raw_key(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
        if (!seen) return 0;
        if (seen->down) return seen->keycode;
    }
    return 0;
}

// Reads B's window until `count` presses of the buttons were seen there, or the step limit.
std::vector<unsigned> window_buttons(XDesk& desk, std::size_t count)
{
    const auto deadline = Clock::now() + desk_step_limit;
    while (desk.pressed_buttons().size() < count && Clock::now() < deadline)
        desk.read_window(Milliseconds(50));
    return desk.pressed_buttons();
}

long long millis_since(Clock::time_point since)
{
    return static_cast<long long>(std::chrono::duration_cast<Milliseconds>(Clock::now() - since).count());
}

// A process stopped as a frozen laptop is, and let go on again however the test ends.
class Frozen {
public:
    explicit Frozen(pid_t pid)
        : m_pid(pid)
    {
        m_stopped = ::kill(pid, SIGSTOP) == 0;
    }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;
    ~Frozen() { thaw(); }
    bool stopped() const { return m_stopped; }
    void thaw()
    {
        if (std::exchange(m_stopped, false)) ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid;
    bool m_stopped = false;
};

// Presses the keys of one stroke together, as a hand does, and lets go in reverse.
void stroke(XDesk& desk, std::initializer_list<const char*> keysyms)
{
    std::vector<unsigned> keycodes;
    for (const char* name : keysyms)
        keycodes.push_back(desk.keycode(name));
    for (unsigned keycode : keycodes)
        desk.key(keycode, true);
    for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode)
        desk.key(*keycode, false);
}

TEST(DesktopsKeysE2e, KeysArriveAsThemselvesAShiftCarriedBackIsPressedAgainAndACutStopsTheRepeat)
{
    for (const char* program : { "Xvfb", "openbox" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(150) }));
    auto started = start_two_desktops(lan, "keys");
    ASSERT_TRUE(started) << started.error();
    TwoDesktops& desks = **started;
    XDesk& desk_a = *desks.a_desk;
    XDesk& desk_b = *desks.b_desk;
    Node& a = desks.a;
    Node& b = desks.b;
    auto b_keys = open_desk(lan, 1, desks.displays[1].name);
    ASSERT_TRUE(b_keys) << b_keys.error();
    ASSERT_TRUE(b_keys->watch_raw_keys());
    ASSERT_TRUE(desk_a.open_window(desk_step_limit));
    ASSERT_TRUE(desk_b.open_window(desk_step_limit));
    ASSERT_TRUE(desks.cross_right(node_wait_limit)) << a.process->stderr_text();
    ASSERT_TRUE(desks.move_into_b()) << "B's pointer stayed at " << desk_b.pointer().x << "\nA:\n"
                                     << a.process->stderr_text() << "\nB:\n"
                                     << b.process->stderr_text();

    // Right Alt and a media key land on B's keys of the same name.
    for (const char* name : { "Alt_R", "XF86AudioRaiseVolume" }) {
        while (b_keys->next_raw_key(Milliseconds(0))) { }
        const unsigned on_a = desk_a.keycode(name);
        ASSERT_NE(on_a, 0u) << name;
        desk_a.key(on_a, true);
        desk_a.key(on_a, false);
        EXPECT_EQ(next_press(*b_keys), desk_b.keycode(name)) << name << " arrived as another key\n"
                                                             << b.process->stderr_text();
    }
    // The wheel, in four directions: up, down, left, right.
    for (unsigned button : { 4u, 5u, 6u, 7u }) {
        desk_a.button(button, true);
        desk_a.button(button, false);
    }
    EXPECT_EQ(window_buttons(desk_b, 4), (std::vector<unsigned> { 4, 5, 6, 7 }));

    // Shift held across a crossing and carried home again; once let go on A, B's own Shift+a
    // typed into A arrives shifted: A's injector does not take Shift for still held.
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();
    const unsigned shift_a = desk_a.keycode("Shift_L");
    const unsigned shift_b = desk_b.keycode("Shift_L");
    desk_a.key(shift_a, true);
    ASSERT_TRUE(desks.cross_right()) << a.process->stderr_text();
    EXPECT_TRUE(eventually([&] { return holds(desk_b, shift_b); }, desk_step_limit))
        << "Shift was not carried to B";
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();
    EXPECT_TRUE(eventually([&] { return !holds(desk_b, shift_b); }, desk_step_limit))
        << "B still holds Shift";
    desk_a.key(shift_a, false);
    ASSERT_TRUE(eventually([&] { return desk_a.held_keys().empty(); }, desk_step_limit));
    ASSERT_TRUE(desks.cross_left_from_b()) << b.process->stderr_text();
    ASSERT_TRUE(desk_b.type_text("A"));
    desk_a.read_window(desk_step_limit, "A");
    EXPECT_EQ(desk_a.typed(), "A") << a.process->stderr_text();
    ASSERT_TRUE(desks.return_to_b()) << b.process->stderr_text();
    EXPECT_TRUE(eventually([&] { return desk_a.held_keys().empty(); }, desk_step_limit));

    // A key held on A repeats on B as a held key does, and stops soon after the link is cut.
    ASSERT_TRUE(desks.cross_right()) << a.process->stderr_text();
    desk_b.read_window(Milliseconds(200));
    const std::size_t typed_before = desk_b.typed().size();
    const unsigned v_a = desk_a.keycode("v");
    const unsigned v_b = desk_b.keycode("v");
    desk_a.key(v_a, true);
    auto v_count = [&] {
        return static_cast<std::size_t>(std::ranges::count(desk_b.typed().substr(typed_before), 'v'));
    };
    const auto repeat_deadline = Clock::now() + desk_step_limit;
    while (v_count() < 3 && Clock::now() < repeat_deadline)
        desk_b.read_window(Milliseconds(50));
    ASSERT_GE(v_count(), 3u) << "a held key does not repeat on B\n" << b.process->stderr_text();
    desk_b.read_window(Milliseconds(0));
    const std::size_t at_cut = v_count();
    ASSERT_TRUE(lan.set_link_up(0, false));
    const auto cut_at = Clock::now();
    const auto release_deadline = cut_at + desk_step_limit;
    while (holds(desk_b, v_b) && Clock::now() < release_deadline)
        desk_b.read_window(Milliseconds(20));
    const long long released_after = millis_since(cut_at);
    ASSERT_FALSE(holds(desk_b, v_b)) << "B still holds V\n" << b.process->stderr_text();
    desk_b.read_window(Milliseconds(300));
    const std::size_t after_cut = v_count() - at_cut;
    std::printf("[ FIGURE ] V let go on B %lld ms after the cut; %zu characters typed after the cut\n",
        released_after, after_cut);
    // How many characters came between the cut and the release depends on the machine's load;
    // what must hold is that the release ended the repeat: once the queue is read, no more come.
    desk_b.read_window(Milliseconds(300));
    EXPECT_EQ(v_count() - at_cut, after_cut) << "V still repeats on B after it was let go";
    desk_a.key(v_a, false);
    ASSERT_TRUE(lan.set_link_up(0, true));

    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

// Both desktops switch to German while the programs run; A's person then types German letters,
// a dead key, AltGr and the keypad under both Num Lock states into B, and finally holds v while
// A freezes: B types only the presses A sent, never a repeat of its own.
TEST(DesktopsKeysE2e, GermanDesktopsSwitchedWhileRunningTypeTheirKeysAndAFrozenSenderTypesNothingMore)
{
    for (const char* program : { "Xvfb", "openbox", "setxkbmap" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(150) }));
    auto started = start_two_desktops(lan, "german");
    ASSERT_TRUE(started) << started.error();
    TwoDesktops& desks = **started;
    Node& a = desks.a;
    Node& b = desks.b;
    const auto logs
        = [&] { return "\nA:\n" + a.process->stderr_text() + "\nB:\n" + b.process->stderr_text(); };

    for (std::size_t index : { 0u, 1u }) {
        auto switched
            = lan.run_in(index, { "env", "DISPLAY=" + desks.displays[index].name, "setxkbmap", "de" });
        ASSERT_TRUE(switched) << switched.error();
    }
    // The people's clients from now on, which read the German layout.
    auto hand_a = open_desk(lan, 0, desks.displays[0].name);
    auto hand_b = open_desk(lan, 1, desks.displays[1].name);
    ASSERT_TRUE(hand_a && hand_b);
    ASSERT_TRUE(hand_b->watch_raw_keys());
    std::optional<velmora::test::TextWindow> window;
    ASSERT_TRUE(lan.run_inside(1, [&] { window.emplace(desks.displays[1].name); }));
    ASSERT_TRUE(window->ready()) << "no input method on B";
    // A's Num Lock on, B's off, before input goes to B.
    stroke(*hand_a, { "Num_Lock" });
    ASSERT_TRUE(desks.cross_right(node_wait_limit)) << logs();
    ASSERT_TRUE(desks.move_into_b()) << logs();

    for (const char* letter : { "adiaeresis", "odiaeresis", "udiaeresis", "ssharp" })
        stroke(*hand_a, { letter });
    stroke(*hand_a, { "dead_circumflex" });
    stroke(*hand_a, { "e" });
    stroke(*hand_a, { "ISO_Level3_Shift", "q" });
    stroke(*hand_a, { "Shift_L", "2" });
    stroke(*hand_a, { "KP_End" });
    stroke(*hand_a, { "x" });
    EXPECT_EQ(window->read(desk_step_limit, "x"), "äöüßê@\"1x") << logs();

    // The other way round: A's Num Lock off, B's on (B's person presses it while input is home).
    ASSERT_TRUE(desks.return_to_a()) << logs();
    stroke(*hand_a, { "Num_Lock" });
    stroke(*hand_b, { "Num_Lock" });
    window->clear();
    ASSERT_TRUE(desks.cross_right()) << logs();
    ASSERT_TRUE(desks.move_into_b()) << logs();
    stroke(*hand_a, { "KP_End" });
    stroke(*hand_a, { "x" });
    EXPECT_EQ(window->read(desk_step_limit, "x"), "x") << "keypad 1 without Num Lock is End" << logs();

    // v held on A until B has typed it a few times; then A freezes.
    window->clear();
    while (hand_b->next_raw_key(Milliseconds(0))) { }
    const unsigned v_a = hand_a->keycode("v");
    const unsigned v_b = hand_b->keycode("v");
    const auto v_count = [&] { return std::ranges::count(window->text(), 'v'); };
    std::size_t v_presses = 0;
    const auto read_presses = [&] {
        while (auto seen = hand_b->next_raw_key(Milliseconds(0)))
            if (seen->down && seen->keycode == v_b) ++v_presses;
    };
    hand_a->key(v_a, true);
    const auto repeat_deadline = Clock::now() + desk_step_limit;
    while (v_count() < 3 && Clock::now() < repeat_deadline)
        window->read(Milliseconds(50));
    ASSERT_GE(v_count(), 3) << "a held key does not repeat on B" << logs();
    Frozen frozen(a.process->pid());
    ASSERT_TRUE(frozen.stopped());
    const auto frozen_at = Clock::now();
    const long long at_freeze = v_count();
    while (holds(*hand_b, v_b) && Clock::now() < frozen_at + desk_step_limit)
        window->read(Milliseconds(20));
    const long long let_go_after = millis_since(frozen_at);
    ASSERT_FALSE(holds(*hand_b, v_b)) << "B still holds v" << logs();
    window->read(Milliseconds(500));
    read_presses();
    std::printf("[ FIGURE ] B let go of v %lld ms after A froze; %lld characters typed after the freeze\n",
        let_go_after, static_cast<long long>(v_count()) - at_freeze);
    EXPECT_EQ(static_cast<std::size_t>(v_count()), v_presses)
        << "B's server repeated v by itself: " << window->text() << logs();
    hand_a->key(v_a, false);
    frozen.thaw();
    EXPECT_TRUE(eventually([&] { return hand_a->held_keys().empty(); }, desk_step_limit));
    window->read(Milliseconds(300));
    read_presses();
    EXPECT_EQ(static_cast<std::size_t>(v_count()), v_presses) << window->text();

    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

TEST(DesktopsKeysE2e, AReceiverKilledWhileItHoldsShiftLetsGoOfItWhenItStartsAgain)
{
    for (const char* program : { "Xvfb", "openbox" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(120) }));
    auto started = start_two_desktops(lan, "crash");
    ASSERT_TRUE(started) << started.error();
    TwoDesktops& desks = **started;
    XDesk& desk_a = *desks.a_desk;
    XDesk& desk_b = *desks.b_desk;
    ASSERT_TRUE(desk_b.open_window(desk_step_limit));
    const unsigned shift_a = desk_a.keycode("Shift_L");
    const unsigned shift_b = desk_b.keycode("Shift_L");
    ASSERT_TRUE(desks.cross_right(node_wait_limit)) << desks.a.process->stderr_text();
    desk_a.key(shift_a, true);
    ASSERT_TRUE(eventually([&] { return holds(desk_b, shift_b); }, desk_step_limit))
        << desks.b.process->stderr_text();

    desks.b.process->kill();
    // The X server keeps what XTest pressed after the program that pressed it is gone.
    EXPECT_TRUE(holds(desk_b, shift_b));
    desk_a.key(shift_a, false);

    auto restarted
        = start_node(lan, 1, "crash", { "--platform", "x11" }, { { "DISPLAY", desks.displays[1].name } });
    ASSERT_TRUE(restarted) << restarted.error();
    desks.b = std::move(*restarted);
    const auto restarted_at = Clock::now();
    ASSERT_TRUE(eventually([&] { return !holds(desk_b, shift_b); }, node_wait_limit))
        << desks.b.process->stderr_text();
    std::printf(
        "[ FIGURE ] Shift let go on B %lld ms after its program started again\n", millis_since(restarted_at));
    ASSERT_TRUE(desk_b.type_text("a"));
    desk_b.read_window(desk_step_limit, "a");
    EXPECT_EQ(desk_b.typed(), "a");

    EXPECT_EQ(desks.a.stop(), 0) << desks.a.process->stderr_text();
    EXPECT_EQ(desks.b.stop(), 0) << desks.b.process->stderr_text();
}

} // namespace
} // namespace velmora::e2e
