// Holding the pointer at an anchor, pushes against the desktop's edges, placing each of a
// batch of raw motions, and telling this program's own XTest events from others'.

#include "evtap/x11/x11_injection_record.hpp"
#include "evtap/x11/x11_pointer_math.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora::evtap::x11 {
namespace {

constexpr model::PixelPoint anchor { 1920, 540 };

TEST(AnchorTrackerTest, WarpEventIsNotAMove)
{
    AnchorTracker tracker(anchor, { 3839, 300 });
    ASSERT_TRUE(tracker.wants_warp());
    tracker.warp_sent(10);
    // The warp's own event.
    EXPECT_EQ(tracker.on_motion(anchor, 10), std::nullopt);
    EXPECT_FALSE(tracker.wants_warp());
    EXPECT_EQ(tracker.on_motion({ 1925, 538 }, 11), (model::PixelPoint { 5, -2 }));
    EXPECT_TRUE(tracker.wants_warp());
}

TEST(AnchorTrackerTest, MotionsBeforeTheWarpCountFromTheLastPositionAndAfterItFromTheAnchor)
{
    AnchorTracker tracker(anchor, anchor);
    EXPECT_FALSE(tracker.wants_warp());
    EXPECT_EQ(tracker.on_motion({ 1930, 540 }, 3), (model::PixelPoint { 10, 0 }));
    tracker.warp_sent(4);
    // Handled by the server before the warp: from the last position.
    EXPECT_EQ(tracker.on_motion({ 1933, 541 }, 3), (model::PixelPoint { 3, 1 }));
    EXPECT_FALSE(tracker.wants_warp());
    EXPECT_EQ(tracker.on_motion(anchor, 4), std::nullopt);
    // After it: from the anchor, although the last event was elsewhere.
    EXPECT_EQ(tracker.on_motion({ 1919, 540 }, 5), (model::PixelPoint { -1, 0 }));
}

TEST(AnchorTrackerTest, WarpToWhereThePointerAlreadyWasSendsNoEvent)
{
    AnchorTracker tracker(anchor, anchor);
    EXPECT_EQ(tracker.on_motion({ 1930, 540 }, 3), (model::PixelPoint { 10, 0 }));
    tracker.warp_sent(4);
    // Back at the anchor before the warp was handled: the warp then moved nothing.
    EXPECT_EQ(tracker.on_motion(anchor, 3), (model::PixelPoint { -10, 0 }));
    // The next event came after the warp, and it is a real motion.
    EXPECT_EQ(tracker.on_motion({ 1922, 540 }, 6), (model::PixelPoint { 2, 0 }));
    EXPECT_TRUE(tracker.wants_warp());
}

TEST(AnchorTrackerTest, AMotionOfAnEarlierHoldIsNotAMove)
{
    // This hold began with request 40, the pointer resting at the right edge.
    AnchorTracker tracker(anchor, { 3839, 540 }, 40);
    tracker.warp_sent(41);
    // Sent while the hold before this one still held the pointer, and read only now.
    EXPECT_EQ(tracker.on_motion({ 1860, 540 }, 37), std::nullopt);
    EXPECT_EQ(tracker.on_motion({ 1800, 540 }, 38), std::nullopt);
    EXPECT_TRUE(tracker.before_hold(39));
    EXPECT_FALSE(tracker.before_hold(40));
    EXPECT_EQ(tracker.on_motion(anchor, 41), std::nullopt);
    EXPECT_EQ(tracker.on_motion({ 1924, 541 }, 42), (model::PixelPoint { 4, 1 }));
}

TEST(PushedPositionTest, Rows)
{
    constexpr model::PixelPoint size { 3840, 1080 };
    struct Row {
        const char* why;
        model::PixelPoint previous, server, motion, expected;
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

std::vector<std::optional<model::PixelPoint>> points(std::initializer_list<model::PixelPoint> list)
{
    return { list.begin(), list.end() };
}

TEST(FollowMotionsTest, EachMotionIsPlacedFromThePositionBeforeIt)
{
    constexpr model::PixelPoint size { 1024, 768 };
    using M = MotionMeaning;
    struct Row {
        const char* why;
        model::PixelPoint start;
        std::vector<RawMotion> motions;
        std::optional<model::PixelPoint> server_end;
        std::vector<std::optional<model::PixelPoint>> reported;
        model::PixelPoint end;
    };
    const Row rows[] = {
        { "a burst of XTest positions into the right band and out: each one is routed, none late",
            { 900, 384 },
            { { M::Unsure, { 1000, 384 } }, { M::Unsure, { 1023, 384 } }, { M::Unsure, { 1000, 384 } } },
            model::PixelPoint { 1000, 384 }, points({ { 1000, 384 }, { 1023, 384 }, { 1000, 384 } }),
            { 1000, 384 } },
        { "a burst of XTest movement (xdotool) is told from positions by where the server ended",
            { 1000, 384 }, { { M::Unsure, { 20, 0 } }, { M::Unsure, { 20, 0 } }, { M::Unsure, { -30, 0 } } },
            model::PixelPoint { 993, 384 }, points({ { 1020, 384 }, { 1023, 384 }, { 993, 384 } }),
            { 993, 384 } },
        { "a mouse pushing past the edge it rests on reports past it", { 1020, 300 },
            { { M::Movement, { 3, 0 } }, { M::Movement, { 5, 0 } }, { M::Movement, { -10, 0 } } },
            model::PixelPoint { 1013, 300 }, points({ { 1023, 300 }, { 1028, 300 }, { 1013, 300 } }),
            { 1013, 300 } },
        { "this program's own moves need no server and positions beyond the desktop are clamped", { 0, 0 },
            { { M::Position, { 5000, 10 } }, { M::Position, { 10, -4 } } }, std::nullopt,
            points({ { 1023, 10 }, { 10, 0 } }), { 10, 0 } },
        { "drift (another client warped the pointer): the end follows the server", { 100, 100 },
            { { M::Movement, { 10, 0 } } }, model::PixelPoint { 500, 500 }, points({ { 110, 100 } }),
            { 500, 500 } },
        { "XTest movement the server accelerated: read as movement, the end from the server", { 924, 384 },
            { { M::Unsure, { 30, 0 } }, { M::Unsure, { 30, 0 } }, { M::Unsure, { 30, 0 } },
                { M::Unsure, { 30, 0 } }, { M::Unsure, { -40, 0 } } },
            model::PixelPoint { 947, 384 },
            points({ { 954, 384 }, { 984, 384 }, { 1014, 384 }, { 1023, 384 }, { 983, 384 } }),
            { 947, 384 } },
    };
    for (const Row& row : rows) {
        const MotionTrail trail = follow_motions(row.start, row.motions, row.server_end, size);
        EXPECT_EQ(trail.reported, row.reported) << row.why;
        EXPECT_EQ(trail.end, row.end) << row.why;
    }
}

TEST(InjectionRecordTest, OwnEventsAreKnownHoweverLateAndOthersAreNot)
{
    InjectionRecord record;
    record.note(InjectedEvent::motion({ 10, 10 }));
    record.note(InjectedEvent::motion({ 20, 20 }));
    record.note(InjectedEvent::key(38, true));
    EXPECT_FALSE(record.take(InjectedEvent::motion({ 15, 15 }))) << "another client's move";
    EXPECT_FALSE(record.take(InjectedEvent::key(38, false)))
        << "the person let go of a key this program pressed";
    EXPECT_TRUE(record.take(InjectedEvent::key(38, true)));
    EXPECT_FALSE(record.take(InjectedEvent::key(38, true))) << "each injection is known once";
    // The server never reported the first move (it was merged away): the second still counts.
    EXPECT_TRUE(record.take(InjectedEvent::motion({ 20, 20 })));
    EXPECT_FALSE(record.take(InjectedEvent::motion({ 10, 10 }))) << "entries before a match are gone";

    for (std::size_t index = 0; index < InjectionRecord::capacity + 5; ++index)
        record.note(InjectedEvent::button(1, index % 2 == 0));
    EXPECT_TRUE(record.take(InjectedEvent::button(1, true)))
        << "the record stays bounded and keeps the newest";
}

} // namespace
} // namespace velmora::evtap::x11
