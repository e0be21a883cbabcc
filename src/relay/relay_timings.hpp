#pragma once
// The relay's fixed durations. The worker, the session loop and the network watcher each keep
// their own copy; tests shrink them.

#include <chrono>

namespace velmora::relay {

using namespace std::chrono_literals;

struct RelayTimings {
    std::chrono::nanoseconds ping_interval_max = 15s; // upper bound of the session's ping interval
    std::chrono::nanoseconds ping_answer = 10s; // how long a ping may stay unanswered
    std::chrono::nanoseconds ping_answer_after_network_event = 5s;
    std::chrono::nanoseconds connect_step = 10s; // the whole connect, and each sign-in step
    std::chrono::nanoseconds open_session_pending = 10s;
    std::chrono::nanoseconds spare = 10s; // carried with the others; no fixed use
    std::chrono::nanoseconds session_tick = 200ms;
    std::chrono::nanoseconds watcher_wake = 1s;
    std::chrono::nanoseconds address_check = 2s;
};

// How the worker waits between its checks: the idle wait and the back-off wait wake this often
// to notice the exit and a change of the group's policy.
inline constexpr std::chrono::nanoseconds worker_wake_period = 500ms;

} // namespace velmora::relay
