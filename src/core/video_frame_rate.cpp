#include "core/video_frame_rate.hpp"

#include <algorithm>
#include <limits>

namespace velmora::core {

std::uint32_t frame_latency_ms(std::uint64_t received_at_ms, std::uint64_t captured_at_ms)
{
    if (received_at_ms <= captured_at_ms) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(received_at_ms - captured_at_ms, std::numeric_limits<std::uint32_t>::max()));
}

double next_frame_rate(
    double stored_fps, std::optional<std::uint64_t> previous_at_ms, std::uint64_t received_at_ms)
{
    if (!previous_at_ms) return stored_fps;
    const std::uint64_t interval = received_at_ms > *previous_at_ms ? received_at_ms - *previous_at_ms : 1;
    const double rate = 1000.0 / static_cast<double>(interval);
    return stored_fps <= 0 ? rate : 0.22 * rate + 0.78 * stored_fps;
}

} // namespace velmora::core
