#include "relay/relay_backoff.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr std::string_view membership = "The relay did not accept this computer's group membership";
constexpr std::string_view full = "The relay group is full";
constexpr std::string_view identity = "Another computer is using this computer's identity";
constexpr std::string_view version = "The Internet relay does not support this version of Velmora";
constexpr std::uint32_t max_count = std::numeric_limits<std::uint32_t>::max();

RelayEndReason end(
    RelayEndKind kind, std::uint16_t code = 0, std::optional<nanoseconds> duration = std::nullopt)
{
    return RelayEndReason { "ended", kind, code, duration };
}

struct BackoffRow {
    RelayEndReason reason;
    std::uint32_t attempts;
    double x;
    RelayBackoff expected;
    std::string_view why;
};

TEST(RelayBackoff, Table)
{
    using K = RelayEndKind;
    const BackoffRow rows[] = {
        // Worked values.
        { end(K::Transport), 3, 0.5, { 1s, 4, std::nullopt, true, true }, "transport at 3: half of 2 s" },
        { end(K::Transport), 9, 0.5, { 15s, 10, std::nullopt, true, true }, "transport at 9: half of 30 s" },
        { end(K::Closed, 4003, 5s), 2, 0.5, { 120s, 3, membership, true, false }, "4003 short session at 2" },
        { end(K::Refused, 429, retry_after_duration(900)), 0, 0.5, { 600s, 1, std::nullopt, true, false },
            "Retry-After above 600 s" },
        // Jittered.
        { end(K::Transport), 0, 0.999, { 250ms, 1, std::nullopt, true, true },
            "count 0 always waits 250 ms" },
        { end(K::Transport), 0, 0.0, { 250ms, 1, std::nullopt, true, true }, "count 0 with x = 0" },
        { end(K::Transport), 1, 0.0, { 250ms, 2, std::nullopt, true, true }, "floor of 250 ms" },
        { end(K::Transport), 6, 0.75, { 12s, 7, std::nullopt, true, true }, "cap 16 s at 6" },
        { end(K::Transport), 7, 0.999999, { nanoseconds(29'999'970'000), 8, std::nullopt, true, true },
            "cap 30 s from 7 on, kept to nanoseconds" },
        { end(K::Transport), 1000, 0.5, { 15s, 1001, std::nullopt, true, true },
            "huge count still 30 s cap" },
        { end(K::Transport), max_count, 0.5, { 15s, max_count, std::nullopt, true, true },
            "count saturates" },
        { end(K::Transport, 0, 30s), 5, 0.5, { 1125ms, 0, std::nullopt, false, true },
            "after a long session: short" },
        { end(K::Transport, 0, 29999ms), 5, 0.5, { 4s, 6, std::nullopt, true, true },
            "29.999 s is not long" },
        // Closed.
        { end(K::Closed, 4003, 45s), 8, 0.5, { 30s, 1, membership, true, false },
            "4003 after long session restarts" },
        { end(K::Closed, 4004), 0, 0.5, { 30s, 1, full, true, false }, "group full" },
        { end(K::Closed, 4009), 1, 0.5, { 120s, 2, identity, true, false }, "identity in use, B = 60" },
        { end(K::Closed, 4009), 10, 0.5, { 600s, 11, identity, true, false }, "stepped never above 600 s" },
        { end(K::Closed, 4008), 4, 0.0, { 250ms, 4, std::nullopt, false, true }, "4008 keeps the count" },
        { end(K::Closed, 4008), 4, 0.9995, { 1999ms, 4, std::nullopt, false, true },
            "short delay up to 1,999 ms" },
        { end(K::Closed, 4008, 31s), 4, 0.0, { 250ms, 0, std::nullopt, false, true },
            "4008 after long: count 0" },
        { end(K::Closed, 1000, 30s), 6, 0.5, { 1125ms, 0, std::nullopt, false, true },
            "normal close after long" },
        { end(K::Closed, 1001, 60s), 6, 0.0, { 250ms, 0, std::nullopt, false, true },
            "going away after long" },
        { end(K::Closed, 1000, 10s), 2, 0.5, { 500ms, 3, std::nullopt, true, true },
            "normal close after short" },
        { end(K::Closed, 1000), 2, 0.5, { 500ms, 3, std::nullopt, true, true },
            "normal close during sign-in" },
        { end(K::Closed, 4005), 3, 0.5, { 1s, 4, std::nullopt, true, true }, "4005 jittered" },
        { end(K::Closed, 4006), 3, 0.5, { 1s, 4, std::nullopt, true, true }, "4006 jittered" },
        { end(K::Closed, 4007), 3, 0.5, { 1s, 4, std::nullopt, true, true }, "4007 jittered" },
        { end(K::Closed, 1006), 3, 0.5, { 1s, 4, std::nullopt, true, true }, "other code below 4000" },
        { end(K::Closed, 1005, 40s), 3, 0.5, { 125ms * 2, 1, std::nullopt, true, true },
            "other code after long: e = 0" },
        // Refused.
        { end(K::Refused, 404), 2, 0.5, { 120s, 3, version, true, false }, "404 stepped" },
        { end(K::Refused, 426, retry_after_duration(5)), 0, 0.5, { 30s, 1, version, true, false },
            "426 ignores Retry-After" },
        { end(K::Refused, 503, retry_after_duration(7)), 3, 0.5, { 7s, 4, std::nullopt, true, false },
            "503 with Retry-After" },
        { end(K::Refused, 429), 3, 0.5, { 1s, 4, std::nullopt, true, true }, "429 without Retry-After" },
        { end(K::Refused, 500, retry_after_duration(7)), 3, 0.5, { 1s, 4, std::nullopt, true, true },
            "other status jittered" },
        { end(K::Refused, 404, 3600s), 20, 0.5, { 600s, 21, version, true, false }, "stepped cap" },
        // Silent and network changes.
        { end(K::Silent, 0, 5s), 7, 0.5, { 0s, 7, std::nullopt, false, true },
            "silent after short: count kept" },
        { end(K::Silent, 0, 30s), 7, 0.5, { 0s, 0, std::nullopt, false, true },
            "silent after long: count 0" },
        { end(K::NetworkChanged), 7, 0.5, { 0s, 0, std::nullopt, false, true }, "network changed" },
    };
    for (const BackoffRow& row : rows) {
        RelayBackoff got = relay_backoff(row.reason, row.attempts, row.x);
        EXPECT_EQ(got.delay, row.expected.delay) << row.why;
        EXPECT_EQ(got.attempts, row.expected.attempts) << row.why;
        EXPECT_EQ(got.message, row.expected.message) << row.why;
        EXPECT_EQ(got.show_as_error, row.expected.show_as_error) << row.why;
        EXPECT_EQ(got.network_change_ends_wait, row.expected.network_change_ends_wait) << row.why;
        EXPECT_EQ(relay_backoff(row.reason, row.attempts, row.x), got) << row.why << ": not repeatable";
    }
}

TEST(RelayBackoff, JitteredNeverAboveThirtySecondsSteppedNeverAboveTenMinutes)
{
    for (std::uint32_t count : { 0u, 5u, 7u, 11u, 64u, 100000u, max_count })
        for (double x : { 0.0, 0.3, 0.9999999999 }) {
            EXPECT_LE(relay_backoff(end(RelayEndKind::Transport), count, x).delay, nanoseconds(30s));
            EXPECT_GE(relay_backoff(end(RelayEndKind::Transport), count, x).delay, nanoseconds(250ms));
            EXPECT_LE(relay_backoff(end(RelayEndKind::Closed, 4009), count, x).delay, nanoseconds(600s));
        }
}

TEST(RelayBackoff, FractionTakesTheTopFiftyThreeBits)
{
    EXPECT_EQ(backoff_fraction(0), 0.0);
    EXPECT_EQ(backoff_fraction(std::uint64_t { 1 } << 63), 0.5);
    EXPECT_EQ(backoff_fraction(0x7ff), 0.0); // the low 11 bits are dropped
    EXPECT_LT(backoff_fraction(~std::uint64_t { 0 }), 1.0);
}

TEST(RelayBackoff, RetryAfterBeyondAnyWaitCannotOverflow)
{
    auto reason
        = end(RelayEndKind::Refused, 503, retry_after_duration(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(relay_backoff(reason, 0, 0.5).delay, nanoseconds(600s));
}

} // namespace
} // namespace velmora::relay
