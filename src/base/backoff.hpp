#pragma once
// The one doubling back-off: a first delay that doubles with each further failure, up to a
// ceiling. Pure: callers keep the failure count and add their own floor or jitter.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace velmora {

// first x 2^doublings, never above the ceiling. Doubling stops at the ceiling, so a saturated
// count takes at most a few dozen steps and never overflows the duration.
template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> doubled_delay(std::chrono::duration<Rep, Period> first,
    std::uint32_t doublings, std::chrono::duration<Rep, Period> ceiling)
{
    auto delay = std::min(first, ceiling);
    for (std::uint32_t n = 0; n < doublings && delay > delay.zero() && delay < ceiling; ++n)
        delay = delay > ceiling / 2 ? ceiling : delay * 2;
    return delay;
}

// A failure count one higher, staying at the largest value once there.
constexpr std::uint32_t one_more_failure(std::uint32_t failures)
{
    return failures == std::numeric_limits<std::uint32_t>::max() ? failures : failures + 1;
}

} // namespace velmora
