#include "base/clock.hpp"

namespace velmora {

MonotonicClock& real_monotonic_clock()
{
    static SteadyClock clock;
    return clock;
}

std::uint64_t epoch_millis(std::chrono::system_clock::time_point at)
{
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::uint64_t epoch_millis_now()
{
    return epoch_millis(std::chrono::system_clock::now());
}

} // namespace velmora
