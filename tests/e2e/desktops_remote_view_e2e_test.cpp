// The remote view between two real programs, each on its own desktop (an Xvfb with openbox in a
// namespace of its own): B joins A's group from its main window and A approves on its card; A
// turns the remote view on, and when A's pointer crosses into B, A's remote-view window shows
// B's screen. A's hand then moves B's pointer about, which must not count as a hand on B: the
// view stays open and B's pictures keep coming.

#include "desk_program.hpp"
#include "support/child_program.hpp"

#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

using nlohmann::json;

// Generous bounds that only end a hung run; every wait ends on the event it waits for.
constexpr Milliseconds program_limit { 60000 };

// Where the window of that exact title is on the program's desktop.
std::optional<XPoint2> window_origin(NamespaceLan& lan, const DeskProgram& run, const std::string& title)
{
    auto geometry = x_output(lan, run.index, run.display,
        { "sh", "-c",
            "xdotool search --onlyvisible --name '^" + title
                + "$' | head -n 1 | "
                  "xargs -r xdotool getwindowgeometry --shell" });
    if (!geometry) return std::nullopt;
    std::optional<int> x, y;
    std::istringstream lines(*geometry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("X=")) x = std::atoi(line.c_str() + 2);
        if (line.starts_with("Y=")) y = std::atoi(line.c_str() + 2);
    }
    if (!x || !y) return std::nullopt;
    return XPoint2 { *x, *y };
}

bool red_or_blue(const json& corner)
{
    const int r = corner[0], g = corner[1], b = corner[2];
    return (r > 160 && g < 80 && b < 80) || (b > 160 && r < 80 && g < 110);
}

TEST(DesktopsRemoteViewE2e, TheViewerShowsTheOtherScreenAndKeepsItWhileItsPointerMovesThere)
{
    for (const char* program : { "Xvfb", "openbox", "dbus-daemon", "xdotool", "xsetroot" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    if (std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbus and python3-gi are needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(280) }));
    DeskPair desks;
    auto started = start_desk_pair(lan, desks);
    ASSERT_TRUE(started) << started.error();
    // B's background keeps changing, so B's stream keeps sending pictures.
    auto painter = lan.spawn(1,
        { "sh", "-c",
            "while :; do xsetroot -solid '#d02020'; sleep 0.3; xsetroot -solid '#2040d0'; sleep 0.3; done" },
        { { "DISPLAY", desks.displays[1].name } });
    ASSERT_TRUE(painter) << painter.error();
    // The probe's F4 asks the computer named "Laptop C".
    auto a = start_desk_program(lan, 0, desks.displays[0].name, "Laptop C");
    ASSERT_TRUE(a) << a.error();
    auto b = start_desk_program(lan, 1, desks.displays[1].name, "Desk B");
    ASSERT_TRUE(b) << b.error();
    const auto logs = [&] { return "\nA:\n" + a->log() + "\nB:\n" + b->log(); };

    // B asks; A's card answers. B is the group's second member, placed right of A.
    auto asked = ask_main(
        lan, *b, "F4", "join", [](const json& r) { return r.value("ok", false); }, program_limit);
    ASSERT_TRUE(asked && asked->value("ok", false)) << asked.value_or(json()).dump() << logs();
    ASSERT_TRUE(eventually([&] { return !a->reports("approval", "approval").empty(); }, program_limit))
        << logs();
    const json card = a->reports("approval", "approval").front();
    ASSERT_TRUE(card["approve"].is_object()) << card;
    std::optional<XPoint2> origin;
    ASSERT_TRUE(eventually(
        [&] { return (origin = window_origin(lan, *a, "Velmora connection request")).has_value(); },
        desk_step_limit))
        << logs();
    click_on(
        lan, *a, origin->x + card["approve"]["x"].get<int>(), origin->y + card["approve"]["y"].get<int>());
    const auto both_online = [](const json& r) {
        return r.value("text", "").find("2 of 2 computers online") != std::string::npos;
    };
    auto grouped = ask_main(lan, *a, "F5", "text", both_online, program_limit);
    ASSERT_TRUE(grouped && both_online(*grouped)) << grouped.value_or(json()).dump() << logs();

    auto enabled = ask_main(lan, *a, "F3", "settings", [](const json& r) { return r.value("ok", false); });
    ASSERT_TRUE(enabled && enabled->value("ok", false)) << enabled.value_or(json()).dump();

    // A's pointer crosses into B: A's remote view opens and shows B's screen.
    ASSERT_TRUE(desks.cross_right(program_limit)) << logs();
    ASSERT_TRUE(eventually([&] { return window_shown(lan, *a, "Velmora Remote View"); }, program_limit))
        << logs();
    ASSERT_TRUE(eventually([&] { return !a->reports("frame", "pip").empty(); }, program_limit)) << logs();
    const XPoint2 b_size = desks.b_desk->screen_size();
    const json first = a->reports("frame", "pip").front();
    EXPECT_EQ(first["width"], b_size.x);
    EXPECT_EQ(first["height"], b_size.y);
    EXPECT_TRUE(red_or_blue(first["corner"])) << "not B's background: " << first;

    // A's hand moves B's pointer about B's screen; B's program injects each move.
    ASSERT_TRUE(desks.move_into_b()) << logs();
    const XPoint2 before = desks.b_desk->pointer();
    // Rightward on zigzags: B has nothing on its right, so the pointer stays on B's screen.
    for (int step = 0; step < 12; ++step) {
        desks.a_desk->move_by(20, step % 2 == 0 ? 20 : -20);
        std::this_thread::sleep_for(Milliseconds(20));
    }
    EXPECT_TRUE(eventually([&] { return desks.b_desk->pointer().x > before.x + 100; }, desk_step_limit))
        << "B's pointer did not follow: at " << desks.b_desk->pointer().x << " from " << before.x;

    // The view stays open and B goes on streaming into it.
    const std::size_t frames = a->reports("frame", "pip").size();
    EXPECT_TRUE(eventually([&] { return a->reports("frame", "pip").size() >= frames + 3; }, program_limit))
        << "no more pictures after the moves" << logs();
    EXPECT_TRUE(window_shown(lan, *a, "Velmora Remote View")) << "the view closed" << logs();
    for (const json& frame : a->reports("frame", "pip"))
        EXPECT_TRUE(red_or_blue(frame["corner"])) << frame;
}

} // namespace
} // namespace velmora::e2e
