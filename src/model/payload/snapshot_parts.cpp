#include "model/payload/snapshot_parts.hpp"

#include <fmt/format.h>

namespace velmora::model {

NearbyPresence nearby_presence(std::chrono::steady_clock::time_point last_seen,
    std::chrono::steady_clock::time_point snapshot_time, const SnapshotConfig& config)
{
    if (last_seen >= snapshot_time) return NearbyPresence { true, 0 };
    const auto elapsed = snapshot_time - last_seen;
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    // Online is judged on the exact elapsed time: 16 s is online, 16 s and a nanosecond is not,
    // even though its whole-millisecond age still reads 16000.
    return NearbyPresence { elapsed <= config.nearby_online_window, static_cast<std::uint64_t>(age.count()) };
}

std::string nearby_address_text(std::string_view ip_address, std::uint16_t port)
{
    return fmt::format("{}:{}", ip_address, port);
}

} // namespace velmora::model
