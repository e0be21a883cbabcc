#pragma once
// The core's counters and flags: plain atomics, read by the snapshot and the tests, each
// written by one subsystem.

#include <atomic>
#include <cstdint>

namespace velmora::core {

struct CoreCounters {
    std::atomic<std::uint64_t> realtime_sequence { 1 };
    std::atomic<std::uint64_t> input_events_sent { 0 };
    std::atomic<std::uint64_t> input_events_received { 0 };
    std::atomic<std::uint64_t> pointer_events_injected { 0 };
    std::atomic<std::uint64_t> video_frames_sent { 0 };
    std::atomic<std::uint64_t> video_frames_received { 0 };
    std::atomic<std::uint64_t> last_video_frame_at_ms { 0 };
    std::atomic<bool> discovery_active { false };
    // Numbers snapshots in the order of the states they show; taken under the state mutex.
    std::atomic<std::uint64_t> snapshot_sequence { 0 };
};

} // namespace velmora::core
