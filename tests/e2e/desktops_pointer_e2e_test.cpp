// The pointer as a hand moves it across two desktops (B right of A, each an Xvfb with a window
// manager in a namespace of its own): flicks written with no pause that only touch the edge
// band, a drag across the edge and back with the button held, and a computer that was just
// given input and must keep it until a hand there moves. A's person is an XTest client on A's
// display; what B's desktop does is read by a client of its own on B's display.

#include "support/child_program.hpp"
#include "two_desktops.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr std::string_view reclaimed_line = "physical pointer input reclaimed this computer at screen center";
constexpr unsigned button_1 = 1;

// Puts A's pointer near its right edge and B's in B's middle, paced, so that only the next
// moves decide whether input crosses.
bool stand_near_right_edge(TwoDesktops& desks)
{
    const XPoint2 b_size = desks.b_desk->screen_size();
    desks.b_desk->move_to({ b_size.x / 2, b_size.y / 2 });
    const XPoint2 size = desks.a_desk->screen_size();
    desks.a_desk->move_to({ size.x - 100, size.y / 2 });
    return eventually(
        [&] {
            return desks.b_desk->pointer().x == b_size.x / 2 && desks.a_desk->pointer().x == size.x - 100;
        },
        desk_step_limit);
}

bool b_pointer_at_left_edge(TwoDesktops& desks)
{
    return eventually([&] { return desks.b_desk->pointer().x <= 30; }, Milliseconds(2000));
}

TEST(DesktopsPointerE2e, FlicksDragsAndAComputerJustGivenInputAsAHandMakesThem)
{
    for (const char* program : { "Xvfb", "openbox" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(150) }));
    auto started = start_two_desktops(lan, "pointer");
    ASSERT_TRUE(started) << started.error();
    TwoDesktops& desks = **started;
    XDesk& desk_a = *desks.a_desk;
    XDesk& desk_b = *desks.b_desk;
    Node& a = desks.a;
    Node& b = desks.b;
    const XPoint2 size = desk_a.screen_size();
    const int middle = size.y / 2;
    // The first crossing waits for A to count B as reachable; later ones are at once.
    ASSERT_TRUE(desks.cross_right(node_wait_limit)) << a.process->stderr_text();
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();

    // A flick of positions in one write that touches the 2 px band and leaves it again.
    ASSERT_TRUE(stand_near_right_edge(desks));
    desk_a.move_through({ { size.x - 60, middle }, { size.x - 30, middle }, { size.x - 2, middle },
        { size.x - 30, middle }, { size.x - 60, middle } });
    EXPECT_TRUE(b_pointer_at_left_edge(desks)) << "a flick of positions did not cross\nA:\n"
                                               << a.process->stderr_text() << "B:\n"
                                               << b.process->stderr_text();
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();

    // The same as movement (xdotool's relative moves), in one write.
    ASSERT_TRUE(stand_near_right_edge(desks));
    desk_a.move_by_burst({ { 30, 0 }, { 30, 0 }, { 30, 0 }, { 30, 0 }, { -40, 0 } });
    EXPECT_TRUE(b_pointer_at_left_edge(desks)) << "a flick of movement did not cross\nA:\n"
                                               << a.process->stderr_text() << "B:\n"
                                               << b.process->stderr_text();
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();

    // A drag: the button goes down over a window on A, whose client then holds the pointer.
    ASSERT_TRUE(desk_a.open_window(desk_step_limit));
    ASSERT_TRUE(stand_near_right_edge(desks));
    desk_a.button(button_1, true);
    ASSERT_TRUE(eventually([&] { return desk_a.buttons() == 1u; }, desk_step_limit));
    ASSERT_TRUE(desks.cross_right()) << "no crossing with the button held\n" << a.process->stderr_text();
    EXPECT_TRUE(eventually([&] { return desk_b.buttons() == 1u; }, desk_step_limit))
        << "the button is not held on B";
    EXPECT_EQ(desk_a.buttons(), 0u) << "the button stayed down on A";
    for (int step = 0; step < 5; ++step)
        desk_a.move_by(40, 0);
    EXPECT_TRUE(eventually([&] { return desk_b.pointer().x > 100; }, desk_step_limit))
        << "the drag did not move on B";
    EXPECT_EQ(desk_b.buttons(), 1u);
    desk_a.button(button_1, false);
    EXPECT_TRUE(eventually([&] { return desk_b.buttons() == 0u; }, desk_step_limit))
        << "letting go on A did not reach B";

    // And back: pressed while B has input, carried home across the edge.
    desk_a.button(button_1, true);
    ASSERT_TRUE(eventually([&] { return desk_b.buttons() == 1u; }, desk_step_limit));
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();
    EXPECT_TRUE(eventually([&] { return desk_a.buttons() == 1u; }, desk_step_limit))
        << "the button is not held on A";
    EXPECT_TRUE(eventually([&] { return desk_b.buttons() == 0u; }, desk_step_limit))
        << "the button stayed down on B";
    desk_a.button(button_1, false);
    EXPECT_TRUE(eventually([&] { return desk_a.buttons() == 0u; }, desk_step_limit));
    EXPECT_EQ(occurrences(a.process->stderr_text(), "could not be grabbed"), 0u) << a.process->stderr_text();

    // B's own hand first takes back what the drag's remote moves left there, and the count below
    // starts once B has read that move: a starved B reads a hand's move long after it was made.
    const XPoint2 b_centre { desk_b.screen_size().x / 2, desk_b.screen_size().y / 2 };
    const std::size_t reclaims_by_hand = occurrences(b.process->stderr_text(), reclaimed_line);
    desk_b.move_to(b_centre);
    ASSERT_TRUE(wait_for_log(b, reclaimed_line, reclaims_by_hand + 1)) << b.process->stderr_text();

    // B was just given input. Its X server is held up while A's moves are injected into it, so
    // their echoes reach B's hooks long after any echo window: they must not count as a hand.
    ASSERT_TRUE(desks.cross_right()) << a.process->stderr_text();
    for (int step = 0; step < 5; ++step)
        desk_a.move_by(40, 0);
    ASSERT_TRUE(eventually([&] { return desk_b.pointer().x > 100; }, desk_step_limit));
    const std::size_t reclaims_before = occurrences(b.process->stderr_text(), reclaimed_line);
    const pid_t b_server = desks.displays[1].server->pid();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(::kill(b_server, SIGSTOP), 0);
        for (int step = 0; step < 4; ++step) {
            desk_a.move_by(6, 3);
            std::this_thread::sleep_for(Milliseconds(5));
        }
        std::this_thread::sleep_for(Milliseconds(60));
        ASSERT_EQ(::kill(b_server, SIGCONT), 0);
        std::this_thread::sleep_for(Milliseconds(100));
    }
    const XPoint2 b_moved = desk_b.pointer();
    EXPECT_EQ(occurrences(b.process->stderr_text(), reclaimed_line), reclaims_before)
        << "B took its own injected moves for a hand\n"
        << b.process->stderr_text();
    EXPECT_GT(b_moved.x, 100) << "B's pointer went back to the centre";

    // A hand on B takes it back at once.
    desk_b.move_to({ 50, 50 });
    EXPECT_TRUE(wait_for_log(b, reclaimed_line, reclaims_before + 1)) << b.process->stderr_text();
    const XPoint2 b_size = desk_b.screen_size();
    EXPECT_TRUE(eventually([&] { return desk_b.pointer().x == b_size.x / 2; }, desk_step_limit));

    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

} // namespace
} // namespace velmora::e2e
