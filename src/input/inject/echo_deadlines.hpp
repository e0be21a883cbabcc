#pragma once
// The echo windows: for a short while after this program injected an event, the hooks let
// events of that kind pass untouched instead of routing them again. And the hand-off of remote
// pointer input to the hooks: once remote moves are injected here and the hook has seen one of
// them, a hand's move read after that came after the injection, and takes input back.
//
// Deadlines are read from the core's monotonic clock, never the wall clock: a wall clock set
// back would make every physical event look like an echo for as long as the step.

#include "base/clock.hpp"
#include "evtap/hook_event.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velmora::input {

enum class EchoKind : std::size_t { Moves = 0, Buttons = 1, Wheel = 2, Keys = 3 };

std::uint64_t echo_clock_millis(const MonotonicClock& clock);
EchoKind echo_kind_of(const evtap::HookEventKind& kind);

// Written by injection and receipt, read by the hook threads: plain atomics, so that the hook
// path takes no lock for them.
class EchoHandoffs {
public:
    // Called just before injecting: events of this kind pass until now + window.
    void open_window(const MonotonicClock& clock, EchoKind kind, std::chrono::milliseconds window);
    // Whether an event of this kind seen now lies inside its window (the deadline included).
    bool within_window(const MonotonicClock& clock, EchoKind kind) const;
    // Milliseconds of the monotonic clock up to which an echo of this kind passes; 0 before any.
    std::uint64_t deadline(EchoKind kind) const;

    // Remote pointer input arrived: a new run's own echo must come before a hand's move counts.
    void remote_pointer_arrived();
    // The hook saw one of the injected remote moves.
    void remote_move_echoed();
    // A hand's move: true (and the hand-off starts over) when remote pointer input arrived and
    // the hook has seen one of its moves since.
    bool take_back_after_echo();
    bool remote_pointer_seen() const { return m_remote_pointer_seen.load(std::memory_order_acquire); }
    bool remote_move_seen() const { return m_remote_move_echoed.load(std::memory_order_acquire); }

private:
    std::array<std::atomic<std::uint64_t>, 4> m_deadlines {};
    std::atomic<bool> m_remote_pointer_seen { false };
    std::atomic<bool> m_remote_move_echoed { false };
};

} // namespace velmora::input
