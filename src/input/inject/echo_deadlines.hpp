#pragma once
// The echo windows: for a short while after this program injected an event, the hooks let
// events of that kind pass untouched instead of routing them again.
//
// Deadlines are read from the core's monotonic clock, never the wall clock: a wall clock set
// back would make every physical event look like an echo for as long as the step.

#include "base/clock.hpp"
#include "core/core_counters.hpp"
#include "evtap/hook_event.hpp"

#include <chrono>
#include <cstdint>

namespace velmora::input {

std::uint64_t echo_clock_millis(const MonotonicClock& clock);
core::EchoKind echo_kind_of(const evtap::HookEventKind& kind);

// Called just before injecting: events of this kind pass until now + window.
void open_echo_window(core::CoreCounters& counters, const MonotonicClock& clock, core::EchoKind kind,
    std::chrono::milliseconds window);
// Whether an event of this kind seen now lies inside its window (the deadline included).
bool within_echo_window(const core::CoreCounters& counters, const MonotonicClock& clock, core::EchoKind kind);

} // namespace velmora::input
