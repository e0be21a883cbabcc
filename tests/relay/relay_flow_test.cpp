// Credit, pacing and control-bucket arithmetic of relay streams.

#include "relay/relay_flow.hpp"

#include <gtest/gtest.h>
#include <map>

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant {} + 1000s;
const UuidBytes stream_a { 1 };

TEST(RelayPacer, TakesEightyPercentOfTheAnnouncedRatesWithinBounds)
{
    struct Case {
        std::uint64_t frames, bytes;
        double frame_rate, byte_rate, frame_capacity, byte_capacity;
    };
    const Case cases[] = {
        { 600, 8388608, 480, 6291456, 48, 629145.6 },
        { 0, 0, 1, 1024, 1, 102.4 },
        { 1000, 100000000, 500, 6291456, 50, 629145.6 },
    };
    for (const auto& c : cases) {
        auto pacer = make_relay_pacer(c.frames, c.bytes, t0);
        EXPECT_DOUBLE_EQ(pacer.frame_rate, c.frame_rate);
        EXPECT_DOUBLE_EQ(pacer.byte_rate, c.byte_rate);
        EXPECT_DOUBLE_EQ(pacer.frame_capacity, c.frame_capacity);
        EXPECT_DOUBLE_EQ(pacer.byte_capacity, c.byte_capacity);
        EXPECT_DOUBLE_EQ(pacer.frame_tokens, c.frame_capacity);
    }
}

TEST(RelayPacer, NormalTrafficLeavesTheReserveToPriorityTraffic)
{
    auto pacer = make_relay_pacer(600, 8388608, t0);
    pacer.frame_tokens = 12.5; // a normal frame needs 1 + 12 frame tokens, a priority one needs 1
    EXPECT_TRUE(take_relay_budget(pacer, 100, true, t0).has_value());
    EXPECT_FALSE(take_relay_budget(pacer, 100, false, t0).has_value());
    EXPECT_DOUBLE_EQ(pacer.frame_tokens, 11.5);
}

TEST(RelayPacer, WaitsAreAtLeastOneMillisecondAndExactAbove)
{
    auto pacer = make_relay_pacer(600, 8388608, t0); // 480 frames per second
    pacer.frame_tokens = 1.0 - 0.3e-3 * 480; // 0.3 ms short
    EXPECT_EQ(take_relay_budget(pacer, 10, false, t0), 1ms);
    pacer.frame_tokens = 1.0 - 2.5e-3 * 480; // 2.5 ms short
    const auto wait = take_relay_budget(pacer, 10, false, t0);
    ASSERT_TRUE(wait);
    const double millis = std::chrono::duration<double, std::milli>(*wait).count();
    EXPECT_NEAR(millis, 2.5, 0.001);
}

TEST(RelayPacer, AFrameLargerThanTheBucketGoesWhenFullAndLeavesADebt)
{
    auto pacer = make_relay_pacer(600, 62500, t0); // byte capacity 5,000
    EXPECT_FALSE(take_relay_budget(pacer, 6000, false, t0).has_value());
    EXPECT_DOUBLE_EQ(pacer.byte_tokens, -1000);
    EXPECT_TRUE(take_relay_budget(pacer, 10, false, t0).has_value());
    // Charges never wait, even in debt: a Window costs its 4 bytes plus 44.
    charge_relay_pacer(pacer, 48, t0);
    EXPECT_DOUBLE_EQ(pacer.byte_tokens, -1048);
    // Refilled over time, never above the capacity.
    refill_pacer(pacer, t0 + 10s);
    EXPECT_DOUBLE_EQ(pacer.byte_tokens, 5000);
}

SendCreditTable table_with(std::initializer_list<UuidBytes> streams)
{
    SendCreditTable table;
    for (const auto& id : streams)
        table.streams[id] = StreamSendState {};
    return table;
}

TEST(StreamCredit, SessionInFlightLimitsDependOnTheStreamsPriority)
{
    struct Case {
        std::uint64_t in_flight_bytes, in_flight_frames, size;
        bool priority;
        Reservation expected;
    };
    const Case cases[] = {
        { 700000, 1, 100000, false, Reservation::MustWait },
        { 700000, 1, 100000, true, Reservation::Reserved }, { 0, 16, 10, false, Reservation::MustWait },
        { 0, 16, 10, true, Reservation::Reserved }, { 0, 32, 10, true, Reservation::MustWait },
        { 0, 0, 262145, true, Reservation::MustWait }, // beyond the stream's credit
    };
    for (const auto& c : cases) {
        auto table = table_with({ stream_a });
        table.in_flight_bytes = c.in_flight_bytes;
        table.in_flight_frames = c.in_flight_frames;
        EXPECT_EQ(reserve_stream_send(table, stream_a, c.size, c.priority), c.expected)
            << c.in_flight_bytes << " " << c.in_flight_frames << " " << c.size;
    }
    auto table = table_with({});
    EXPECT_EQ(reserve_stream_send(table, stream_a, 1, true), Reservation::UnknownStream);
}

TEST(StreamCredit, WindowsReleaseWholeFramesOldestFirst)
{
    auto table = table_with({ stream_a });
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(reserve_stream_send(table, stream_a, 60000, false), Reservation::Reserved);
    EXPECT_EQ(table.in_flight_frames, 3u);
    ASSERT_TRUE(grant_stream_credit(table, stream_a, 100000));
    EXPECT_EQ(table.in_flight_frames, 2u);
    EXPECT_EQ(table.streams[stream_a].released_bytes, 40000u);
    EXPECT_EQ(table.in_flight_bytes, 80000u);
    ASSERT_TRUE(grant_stream_credit(table, stream_a, 20000));
    EXPECT_EQ(table.in_flight_frames, 1u);
    EXPECT_EQ(table.streams[stream_a].credit, 262144u - 180000u + 120000u);
    EXPECT_FALSE(grant_stream_credit(table, UuidBytes { 9 }, 1));
}

TEST(StreamCredit, CreditNeverExceedsItsCap)
{
    auto table = table_with({ stream_a });
    for (int i = 0; i < 40; ++i)
        grant_stream_credit(table, stream_a, UINT32_MAX);
    EXPECT_EQ(table.streams[stream_a].credit, 67108864u);
}

TEST(StreamCredit, ForgettingAStreamReturnsItsShareOfTheSessionTotals)
{
    const UuidBytes stream_b { 2 };
    auto table = table_with({ stream_a, stream_b });
    ASSERT_EQ(reserve_stream_send(table, stream_a, 1000, false), Reservation::Reserved);
    ASSERT_EQ(reserve_stream_send(table, stream_a, 1000, false), Reservation::Reserved);
    ASSERT_EQ(reserve_stream_send(table, stream_b, 500, false), Reservation::Reserved);
    EXPECT_TRUE(forget_stream_send_state(table, stream_a));
    EXPECT_EQ(table.in_flight_bytes, 500u);
    EXPECT_EQ(table.in_flight_frames, 1u);
    EXPECT_FALSE(forget_stream_send_state(table, stream_a));
}

// Three long-lived normal streams with small frames use up the session's sixteen normal frames
// in flight before any receiver reaches its window threshold: normal writes wait until a stream
// closes. The rules are the wire's, which peers rely on; priority frames still go meanwhile.
TEST(StreamCredit, ThreeStreamsOfSmallFramesStallNormalWritesUntilOneCloses)
{
    const UuidBytes streams[] = { UuidBytes { 1 }, UuidBytes { 2 }, UuidBytes { 3 } };
    auto table = table_with({ streams[0], streams[1], streams[2] });
    std::map<UuidBytes, StreamReceiveState> receivers;
    std::size_t sent = 0;
    std::size_t windows = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        const auto& stream = streams[i % 3];
        if (reserve_stream_send(table, stream, 100, false) != Reservation::Reserved) break;
        ++sent;
        ASSERT_TRUE(accept_stream_data(receivers[stream], 100));
        if (auto window = account_stream_delivery(receivers[stream], 100)) {
            ++windows;
            ASSERT_TRUE(grant_stream_credit(table, stream, *window));
        }
    }
    EXPECT_EQ(sent, 16u);
    EXPECT_EQ(windows, 0u); // six, five and five frames: none reached eight
    for (const auto& stream : streams)
        EXPECT_EQ(reserve_stream_send(table, stream, 100, false), Reservation::MustWait);
    EXPECT_EQ(reserve_stream_send(table, streams[0], 100, true), Reservation::Reserved);
    ASSERT_TRUE(forget_stream_send_state(table, streams[2]));
    EXPECT_EQ(reserve_stream_send(table, streams[0], 100, false), Reservation::Reserved);
}

TEST(StreamReceive, AWindowFollowsEightFramesOrSixtyFourKilobytes)
{
    StreamReceiveState state;
    ASSERT_TRUE(accept_stream_data(state, 8000));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(account_stream_delivery(state, 1000));
    EXPECT_EQ(account_stream_delivery(state, 1000), 8000u);
    EXPECT_EQ(state.credit, 262144u);

    StreamReceiveState big;
    EXPECT_EQ(account_stream_delivery(big, 65536), 65536u);
}

TEST(StreamReceive, DataBeyondTheCreditIsRefused)
{
    StreamReceiveState state;
    EXPECT_TRUE(accept_stream_data(state, 262144));
    EXPECT_EQ(state.credit, 0u);
    EXPECT_FALSE(accept_stream_data(state, 1));
}

TEST(ControlBucket, RefillsAtItsRateUpToItsCapacity)
{
    auto bucket = full_bucket(30, 30, t0);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(bucket.allows(t0));
        bucket.take();
    }
    EXPECT_FALSE(bucket.allows(t0));
    EXPECT_FALSE(bucket.allows(t0 + 30ms));
    EXPECT_TRUE(bucket.allows(t0 + 34ms));
    bucket.allows(t0 + 100s);
    EXPECT_DOUBLE_EQ(bucket.tokens, 30);
}

} // namespace
} // namespace velmora::relay
