#pragma once
// The viewer's measures of a remote view: how late a frame arrives and a smoothed frame rate.

#include <cstdint>
#include <optional>

namespace velmora::core {

// Receive time minus capture time on the two computers' own clocks (no offset is estimated):
// 0 when the capture lies in the future, at most 2^32 - 1.
std::uint32_t frame_latency_ms(std::uint64_t received_at_ms, std::uint64_t captured_at_ms);

// The rate after a frame received at `received_at_ms`, the one before at `previous_at_ms`: the
// instantaneous rate (an interval of 0 or less counts as 1 ms) when none is stored yet, else
// moved 22 % toward it. Without a previous frame the stored rate stays.
double next_frame_rate(
    double stored_fps, std::optional<std::uint64_t> previous_at_ms, std::uint64_t received_at_ms);

} // namespace velmora::core
