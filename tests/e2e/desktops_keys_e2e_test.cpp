// Keys between two desktops as a hand presses them: A and B are velmora-node processes in two
// network namespaces, each on an Xvfb with a window manager, in one group with B to the right
// of A. The people at A and B are XTest clients on their own displays; what a desktop was given
// is read by another client on it: raw key events, a window that takes typed text and wheel
// clicks, and the keyboard state.

#include "support/child_program.hpp"
#include "two_desktops.hpp"

#include <algorithm>
#include <gtest/gtest.h>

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
