#include "base/backoff.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr std::uint32_t max_count = std::numeric_limits<std::uint32_t>::max();

TEST(DoubledDelay, Table)
{
    struct Row {
        nanoseconds first;
        std::uint32_t doublings;
        nanoseconds ceiling;
        nanoseconds expected;
        const char* why;
    };
    const Row rows[] = {
        { 15s, 0, 300s, 15s, "no doubling: the first delay" },
        { 15s, 1, 300s, 30s, "one doubling" },
        { 15s, 4, 300s, 240s, "still below the ceiling" },
        { 15s, 5, 300s, 300s, "480 s is cut to the ceiling" },
        { 15s, max_count, 300s, 300s, "a saturated count stays at the ceiling" },
        { 250ms, 7, 30s, 30s, "32 s is cut to 30 s" },
        { 250ms, 6, 30s, 16s, "16 s stays" },
        { 400s, 0, 300s, 300s, "a first delay above the ceiling is cut" },
        { 0s, max_count, 300s, 0s, "nothing doubles to nothing" },
        { 1ns, 62, nanoseconds::max(), nanoseconds(std::int64_t { 1 } << 62), "the largest exact doubling" },
        { 1ns, 63, nanoseconds::max(), nanoseconds::max(), "one more would overflow: the ceiling" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(doubled_delay(row.first, row.doublings, row.ceiling), row.expected) << row.why;
}

TEST(OneMoreFailure, CountsUpAndSaturates)
{
    EXPECT_EQ(one_more_failure(0), 1u);
    EXPECT_EQ(one_more_failure(41), 42u);
    EXPECT_EQ(one_more_failure(max_count - 1), max_count);
    EXPECT_EQ(one_more_failure(max_count), max_count);
}

} // namespace
} // namespace velmora
