#pragma once
// An opt-in trace of where a forwarded key's time goes, point by point along its way: the
// hook's read, routing, the forwarding queue, the send, the receipt, the decode and the
// injection worker. A process switches it on once, at its first use, when VELMORA_STAGE_TRACE
// is set; while it is off a point costs one test of a pointer and reads no clock.
//
// Marks are kept per point in the order they were made, up to a bound, until taken. A key's
// marks on the sending and on the receiving computer are joined by their order: every point
// sees the same keys in the same order.

#include "base/environment.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace velmora::stage_trace {

inline constexpr std::string_view switch_variable = "VELMORA_STAGE_TRACE";

enum class Point : std::uint8_t {
    // The hook handed the event to the program.
    HookRead,
    // Routing put it on the forwarding queue.
    Routed,
    // The forwarding task took it off the queue.
    Taken,
    // Its bytes were written to the link.
    Sent,
    // The receiving computer read and decrypted its frame.
    Received,
    // The message was decoded.
    Decoded,
    // The injection worker took it.
    Picked,
};
inline constexpr std::size_t point_count = 7;
inline constexpr std::array<std::string_view, point_count> point_names {
    "hook_read",
    "routed",
    "taken",
    "sent",
    "received",
    "decoded",
    "picked",
};

struct Mark {
    Point point = Point::HookRead;
    // Which key (see key_tag), and whether it went down.
    std::uint32_t key = 0;
    bool down = false;
    // Steady clock, nanoseconds since its epoch: the same on every process of one machine.
    std::int64_t at_ns = 0;
    friend bool operator==(const Mark&, const Mark&) = default;
};

using Instant = std::chrono::steady_clock::time_point;

class Recorder {
public:
    // Marks kept per point while nobody takes them; later ones are dropped.
    static constexpr std::size_t capacity = 1 << 16;

    void note(Point point, std::uint32_t key, bool down)
    {
        note_at(point, key, down, std::chrono::steady_clock::now());
    }
    void note_at(Point point, std::uint32_t key, bool down, Instant at);
    // Every mark so far, point by point, each point's in the order made; the recorder is empty after.
    std::vector<Mark> take();

private:
    std::mutex m_mutex;
    std::array<std::vector<Mark>, point_count> m_marks;
};

// The process's recorder when the trace is on, none when it is off. Decided at the first call.
Recorder* recorder();
// The same decision from `environment`, for tests.
bool switched_on(const Environment& environment);

} // namespace velmora::stage_trace
