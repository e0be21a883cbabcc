// Two desktops on one desk: two velmora-node processes in two network namespaces, each on an
// Xvfb with a window manager of its own, in one group with B to the right of A. The person at
// A is an XTest client on A's display; what B's desktop sees is read by a client on B's
// display: its pointer, a window that takes typed text and clicks, and the keyboard state.

#include "support/child_program.hpp"
#include "two_desktops.hpp"

#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr std::string_view input_returned_prefix = "Input returned to this computer: ";

// Moves B's pointer from its left edge into the middle of B's screen, through A.
bool move_into_b(TwoDesktops& desks)
{
    for (int step = 0; step < 8; ++step)
        desks.a_desk->move_by(40, 0);
    return eventually([&] { return desks.b_desk->pointer().x > 200; }, desk_step_limit);
}

std::optional<std::string> last_error(const json& event)
{
    const json& payload = event["payload"];
    if (!payload.is_object() || !payload.contains("runtime")) return std::nullopt;
    const json& error = payload["runtime"]["lastError"];
    return error.is_string() ? std::optional(error.get<std::string>()) : std::nullopt;
}

TEST(DesktopsE2e, InputCrossesToTheRightDesktopAndBackAndNoKeyStaysHeldWhenTheLinkIsCut)
{
    for (const char* program : { "Xvfb", "openbox" })
        if (!velmora::testing::have_program(program)) GTEST_SKIP() << program << " is needed";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(120) }));
    auto started = start_two_desktops(lan, "desk");
    ASSERT_TRUE(started) << started.error();
    TwoDesktops& desks = **started;
    XDesk& desk_a = *desks.a_desk;
    XDesk& desk_b = *desks.b_desk;
    Node& a = desks.a;
    Node& b = desks.b;
    ASSERT_TRUE(desk_b.open_window(desk_step_limit));

    // Across A's right edge: B's pointer enters at B's left edge.
    // The first crossing waits for A to count B as reachable, which may take a beacon or two.
    ASSERT_TRUE(desks.cross_right(node_wait_limit))
        << group_of(a).value_or(json()).dump() << a.process->stderr_text();
    ASSERT_TRUE(move_into_b(desks)) << "B's pointer stayed at " << desk_b.pointer().x
                                    << a.process->stderr_text();

    // A click and typed text, shifted characters included, land in B's window.
    desk_a.button(1, true);
    desk_a.button(1, false);
    const std::string text = "Hello, World!";
    ASSERT_TRUE(desk_a.type_text(text));
    // The window manager holds the press until it has seen it and then replays it into the
    // window; the keys are not held, so on a busy desktop they may come first: read until both.
    desk_b.read_window(desk_step_limit, text, 1);
    EXPECT_EQ(desk_b.typed(), text);
    EXPECT_EQ(desk_b.clicks(), 1u);

    // Back over B's left edge, A's pointer moves A's desktop again and B's stays put.
    ASSERT_TRUE(desks.return_to_a()) << a.process->stderr_text();
    // The input comes home as a move would cross B's left edge, so B's pointer ends within one
    // return step of it; a starved B may still be applying the moves sent before.
    ASSERT_TRUE(eventually([&] { return desk_b.pointer().x < 60; }, desk_step_limit))
        << "B's pointer stayed at " << desk_b.pointer().x;
    const XPoint2 b_after_return = desk_b.pointer();
    desk_a.move_to({ 100, 100 });
    EXPECT_TRUE(eventually([&] { return desk_a.pointer().x == 100; }, desk_step_limit));
    EXPECT_EQ(desk_b.pointer().x, b_after_return.x);
    EXPECT_TRUE(desk_b.held_keys().empty());

    // A key held on A while the link is cut: B lets it go, A takes the input back with the notice.
    ASSERT_TRUE(desks.cross_right());
    const unsigned held_on_a = desk_a.keycode("v");
    const unsigned held_on_b = desk_b.keycode("v");
    desk_a.key(held_on_a, true);
    ASSERT_TRUE(eventually([&] { return desk_b.held_keys() == std::vector { held_on_b }; }, desk_step_limit));
    ASSERT_TRUE(lan.set_link_up(0, false));
    const auto cut_at = Clock::now();
    // A goes on moving, downwards so that no move crosses an edge: its sends over the dead link
    // fail within the send deadline.
    auto returned = [](const json& event) {
        auto error = last_error(event);
        return error && error->starts_with(input_returned_prefix);
    };
    std::optional<json> notice;
    for (const auto deadline = Clock::now() + desk_step_limit; !notice && Clock::now() < deadline;) {
        desk_a.move_by(0, 2);
        notice = a.wait_for_event("velmora://snapshot", 1, returned, Milliseconds(50));
    }
    ASSERT_TRUE(notice) << a.process->stderr_text();
    std::printf("[ FIGURE ] input returned to A %lld ms after the cut: %s\n",
        static_cast<long long>(std::chrono::duration_cast<Milliseconds>(Clock::now() - cut_at).count()),
        last_error(*notice)->c_str());
    // The person still holds the key, so A's desktop has it down until it is let go.
    EXPECT_EQ(desk_a.held_keys(), std::vector { held_on_a });
    desk_a.key(held_on_a, false);
    EXPECT_TRUE(eventually([&] { return desk_a.held_keys().empty(); }, desk_step_limit));

    // With the link back, crossing works again, and the new link lets go of what the old one
    // left held on B.
    ASSERT_TRUE(lan.set_link_up(0, true));
    const auto up_at = Clock::now();
    ASSERT_TRUE(desks.cross_right()) << a.process->stderr_text();
    EXPECT_TRUE(eventually([&] { return desk_b.held_keys().empty(); }, desk_step_limit))
        << "held on B: " << ::testing::PrintToString(desk_b.held_keys()) << "\nA:\n"
        << a.process->stderr_text() << "\nB:\n"
        << b.process->stderr_text();
    std::printf("[ FIGURE ] no key held on B %lld ms after the link came back\n",
        static_cast<long long>(std::chrono::duration_cast<Milliseconds>(Clock::now() - up_at).count()));
    ASSERT_TRUE(desks.return_to_a());
    EXPECT_TRUE(desk_b.held_keys().empty());

    EXPECT_EQ(a.stop(), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(), 0) << b.process->stderr_text();
}

} // namespace
} // namespace velmora::e2e
