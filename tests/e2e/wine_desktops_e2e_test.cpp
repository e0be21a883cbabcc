// Two Windows computers under wine: velmora-node.exe on the Win32 backends in each of two
// network namespaces, each in a Windows session of its own (wine prefix and wineserver) on its
// own Xvfb. They find each other by the broadcast beacon alone: the mDNS daemon is a stub under
// wine (no DNS-SD service), so only the beacon answers. Once in one group, with B right of A, the
// person at A moves and types with XTest on A's display; the keys and the pointer reach B through
// A's low-level hooks and B's SendInput, a text copied on B is pasted on A, and a key held on A
// while A's cable is pulled is let go on B.
//
// Where wine is not Windows:
// - wine's low-level hooks see only the input its X11 driver receives, that is input to a wine
//   window: A's person types and moves over the desk window, which covers A's screen and has the
//   focus, as a Windows desktop takes every event.
// - Input a node injects with SendInput goes to its wine session, never to its X server: what B
//   was given is read from B's desk window and B's session (clipboard, keyboard state).
// - With a low-level mouse hook installed, wine moves neither its cursor nor the X pointer for
//   an injected move, and no window is given it (Windows moves the cursor): B's share of the
//   pointer shows only as the moves SendInput accepted on B, which B's snapshot counts.
// - wine turns each XTest move into two hook moves: one to the X pointer's position, and one
//   from XInput2's raw valuators, which for XTest's absolute device carry that position itself
//   and which wine adds to its own cursor as if they were a relative motion. Where the input is
//   away, A reads each move as an offset from its held cursor, so these pairs carry the
//   position on B to its far edge whichever way the hand moves: the test does not follow the
//   pointer's way across B, only that B injects what A forwards.

#include "wine_desktops.hpp"

#include <gtest/gtest.h>

namespace velmora::e2e {
namespace {

using nlohmann::json;

constexpr int vk_a = 0x41;
constexpr int vk_v = 0x56;

bool key_event(const json& line, int vk, bool down)
{
    return line.value("event", "") == "key" && line.value("vk", 0) == vk && line.value("down", !down) == down;
}

// The pointer moves B's node injected with SendInput, as its snapshot counts them.
std::uint64_t pointer_moves_injected(Node& node)
{
    auto snapshot = node.snapshot();
    if (!snapshot) return 0;
    return (*snapshot)["runtime"].value("pointerEventsInjected", std::uint64_t { 0 });
}

std::string logs(WineDesktops& desks)
{
    return "\nA:\n" + desks.sessions[0].node.process->stderr_text() + "\nB:\n"
        + desks.sessions[1].node.process->stderr_text();
}

TEST(WineDesktopsE2e, KeysPointerAndClipboardCrossBetweenTwoWindowsSessionsAndACutReleasesAHeldKey)
{
    if (const std::string missing = wine_desktops_missing(); !missing.empty()) GTEST_SKIP() << missing;
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = false, .run_limit = Seconds(420) }));
    auto started = start_wine_desktops(lan, "wine");
    ASSERT_TRUE(started) << started.error();
    WineDesktops& desks = **started;
    XDesk& hand_a = *desks.a_desk;
    DeskWindow& window_a = *desks.sessions[0].window;
    DeskWindow& window_b = *desks.sessions[1].window;
    Node& a = desks.sessions[0].node;
    Node& b = desks.sessions[1].node;

    // The pointer crosses A's right edge into B: A hands the input to B.
    const XPoint2 size = hand_a.screen_size();
    const std::string to_b = "applying input transition to " + b.id;
    auto cross_into_b = [&](std::size_t crossings) {
        for (int round = 0; round < 20; ++round) {
            for (int x : { size.x - 40, size.x - 20, size.x - 10, size.x - 1 }) {
                hand_a.move_to({ x, size.y / 2 });
                std::this_thread::sleep_for(Milliseconds(20));
            }
            if (wait_for_log(a, to_b, crossings, Milliseconds(2000))) return true;
        }
        return false;
    };
    ASSERT_TRUE(cross_into_b(1)) << "A kept the input" << logs(desks);

    // The hand moves on over A: B injects every move A forwards.
    const XPoint2 centre { size.x / 2, size.y / 2 };
    const std::uint64_t injected_before = pointer_moves_injected(b);
    for (int step = 0; step < 20; ++step) {
        hand_a.move_to({ centre.x + 20 + step % 2, centre.y });
        std::this_thread::sleep_for(Milliseconds(20));
    }
    EXPECT_TRUE(
        eventually([&] { return pointer_moves_injected(b) >= injected_before + 10; }, wine_wait_limit))
        << "B injected " << pointer_moves_injected(b) - injected_before << " of the hand's 20 moves"
        << logs(desks);
    EXPECT_EQ(log_count(b, "Remote input injection was rejected"), 0u) << logs(desks);

    // A key pressed by the hand on A is pressed and let go in B's window, as the same key.
    const unsigned a_key = hand_a.keycode("a");
    ASSERT_NE(a_key, 0u);
    const std::size_t keys_from = window_b.events().size();
    hand_a.key(a_key, true);
    hand_a.key(a_key, false);
    EXPECT_TRUE(window_b.wait_for_event(
        [](const json& line) { return key_event(line, vk_a, true); }, wine_wait_limit))
        << "B's window saw no press of A\n"
        << window_b.events_text(keys_from) << logs(desks);
    EXPECT_TRUE(window_b.wait_for_event(
        [](const json& line) { return key_event(line, vk_a, false); }, wine_wait_limit))
        << "B's window saw no release of A\n"
        << window_b.events_text(keys_from);
    EXPECT_TRUE(window_b.wait_for_event(
        [](const json& line) { return line.value("event", "") == "char" && line.value("code", 0) == 'a'; },
        wine_wait_limit))
        << window_b.events_text(keys_from);
    // A's own window saw none of it: A's hooks kept the key from A's session.
    window_a.drain();
    for (const json& line : window_a.events())
        EXPECT_FALSE(key_event(line, vk_a, true)) << "A's window was given the key sent to B";

    // A text copied on B is pasted on A.
    const std::string text = "copied on B, pasted on A";
    ASSERT_EQ(window_b.ask("copy " + text, "copied"), json(true));
    EXPECT_TRUE(eventually([&] { return window_a.ask("paste", "paste") == json(text); }, wine_wait_limit))
        << "A pastes " << window_a.ask("paste", "paste").value_or(json()).dump() << logs(desks);

    // A key held on A is held on B; A's cable pulled, B lets it go.
    const unsigned v_key = hand_a.keycode("v");
    ASSERT_NE(v_key, 0u);
    hand_a.key(v_key, true);
    ASSERT_TRUE(eventually(
        [&] { return window_b.ask("held " + std::to_string(vk_v), "held") == json(true); }, wine_wait_limit))
        << "B does not hold V" << logs(desks);
    const std::size_t cut_from = window_b.events().size();
    ASSERT_TRUE(lan.set_link_up(0, false));
    const auto cut_at = Clock::now();
    const bool released
        = eventually([&] { return window_b.ask("held " + std::to_string(vk_v), "held") == json(false); },
            Milliseconds(30000));
    std::printf("[ FIGURE ] V let go on B %lld ms after A's cable was pulled\n",
        static_cast<long long>(std::chrono::duration_cast<Milliseconds>(Clock::now() - cut_at).count()));
    EXPECT_TRUE(released) << "B still holds V" << logs(desks);
    EXPECT_TRUE(window_b.wait_for_event(
        [](const json& line) { return key_event(line, vk_v, false); }, wine_wait_limit))
        << window_b.events_text(cut_from);
    hand_a.key(v_key, false);
    ASSERT_TRUE(lan.set_link_up(0, true));

    EXPECT_EQ(a.stop(wine_wait_limit), 0) << a.process->stderr_text();
    EXPECT_EQ(b.stop(wine_wait_limit), 0) << b.process->stderr_text();
}

} // namespace
} // namespace velmora::e2e
