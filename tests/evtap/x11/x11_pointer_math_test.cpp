// Holding the pointer at an anchor, and pushes against the desktop's edges.

#include "evtap/x11/x11_pointer_math.hpp"

#include <gtest/gtest.h>

namespace velmora::evtap::x11 {
namespace {

constexpr PixelPoint anchor { 1920, 540 };

TEST(AnchorTrackerTest, WarpEventIsNotAMove)
{
    AnchorTracker tracker(anchor, { 3839, 300 });
    ASSERT_TRUE(tracker.wants_warp());
    tracker.warp_sent(10);
    // The warp's own event.
    EXPECT_EQ(tracker.on_motion(anchor, 10), std::nullopt);
    EXPECT_FALSE(tracker.wants_warp());
    EXPECT_EQ(tracker.on_motion({ 1925, 538 }, 11), (PixelPoint { 5, -2 }));
    EXPECT_TRUE(tracker.wants_warp());
}

TEST(AnchorTrackerTest, MotionsBeforeTheWarpCountFromTheLastPositionAndAfterItFromTheAnchor)
{
    AnchorTracker tracker(anchor, anchor);
    EXPECT_FALSE(tracker.wants_warp());
    EXPECT_EQ(tracker.on_motion({ 1930, 540 }, 3), (PixelPoint { 10, 0 }));
    tracker.warp_sent(4);
    // Handled by the server before the warp: from the last position.
    EXPECT_EQ(tracker.on_motion({ 1933, 541 }, 3), (PixelPoint { 3, 1 }));
    EXPECT_FALSE(tracker.wants_warp());
    EXPECT_EQ(tracker.on_motion(anchor, 4), std::nullopt);
    // After it: from the anchor, although the last event was elsewhere.
    EXPECT_EQ(tracker.on_motion({ 1919, 540 }, 5), (PixelPoint { -1, 0 }));
}

TEST(AnchorTrackerTest, WarpToWhereThePointerAlreadyWasSendsNoEvent)
{
    AnchorTracker tracker(anchor, anchor);
    EXPECT_EQ(tracker.on_motion({ 1930, 540 }, 3), (PixelPoint { 10, 0 }));
    tracker.warp_sent(4);
    // Back at the anchor before the warp was handled: the warp then moved nothing.
    EXPECT_EQ(tracker.on_motion(anchor, 3), (PixelPoint { -10, 0 }));
    // The next event came after the warp, and it is a real motion.
    EXPECT_EQ(tracker.on_motion({ 1922, 540 }, 6), (PixelPoint { 2, 0 }));
    EXPECT_TRUE(tracker.wants_warp());
}

TEST(PushedPositionTest, Rows)
{
    constexpr PixelPoint size { 3840, 1080 };
    struct Row {
        const char* why;
        PixelPoint previous, server, motion, expected;
    };
    const Row rows[] = {
        { "resting on the right edge and pushing on", { 3839, 500 }, { 3839, 500 }, { 6, 0 }, { 3845, 500 } },
        { "reaching the left edge with some to spare", { 3, 500 }, { 0, 500 }, { -7, 0 }, { -4, 500 } },
        { "pushing up at the top while sliding along it", { 100, 0 }, { 104, 0 }, { 4, -3 }, { 104, -3 } },
        { "moving away from an edge", { 3839, 500 }, { 3830, 500 }, { -9, 0 }, { 3830, 500 } },
        { "inside the desktop", { 100, 100 }, { 110, 95 }, { 10, -5 }, { 110, 95 } },
        { "on the edge without pushing", { 3839, 500 }, { 3839, 510 }, { 0, 10 }, { 3839, 510 } },
        { "bottom edge", { 10, 1079 }, { 10, 1079 }, { 0, 2 }, { 10, 1081 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(pushed_position(row.previous, row.server, row.motion, size), row.expected) << row.why;
}

} // namespace
} // namespace velmora::evtap::x11
