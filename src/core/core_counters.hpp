#pragma once
// The core's counters and flags: plain atomics, read by the snapshot and the tests, each
// written by one subsystem.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmora::core {

enum class EchoKind : std::size_t { Moves = 0, Buttons = 1, Wheel = 2, Keys = 3 };

struct CoreCounters {
    std::atomic<std::uint64_t> realtime_sequence { 1 };
    // Milliseconds of the monotonic clock up to which an injected event's echo passes: moves,
    // buttons, wheel, keys (input/inject/echo_deadlines.hpp).
    std::array<std::atomic<std::uint64_t>, 4> echo_deadlines {};
    std::atomic<std::uint64_t> input_events_sent { 0 };
    std::atomic<std::uint64_t> input_events_received { 0 };
    std::atomic<std::uint64_t> pointer_events_injected { 0 };
    std::atomic<std::uint64_t> video_frames_sent { 0 };
    std::atomic<std::uint64_t> video_frames_received { 0 };
    std::atomic<std::uint64_t> last_video_frame_at_ms { 0 };
    std::atomic<bool> discovery_active { false };
    // Remote pointer input arrived here, and the hook has since seen one of its injected moves:
    // a hand's move the hook reads after that came after the injection, and takes input back.
    std::atomic<bool> remote_pointer_seen { false };
    std::atomic<bool> remote_move_echoed { false };
    // Numbers snapshots in the order of the states they show; taken under the state mutex.
    std::atomic<std::uint64_t> snapshot_sequence { 0 };
};

} // namespace velmora::core
