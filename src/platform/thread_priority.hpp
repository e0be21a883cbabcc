#pragma once
// A higher scheduling priority for the calling thread, as far as the user may have one.

#include <cstdint>
#include <string_view>

namespace velmora::platform {

enum class ThreadPriority : std::uint8_t {
    // The system's round-robin real-time class, at its lowest level.
    RoundRobin,
    // An ordinary thread at a raised level (nice -5 on Linux, above normal on Windows).
    Raised,
    // Neither was permitted: the thread keeps the priority it had.
    Unchanged,
};

std::string_view priority_text(ThreadPriority priority);

// Tries the round-robin class, then a raised ordinary level; says at debug level which one the
// thread got. Never fails: a thread that may not be raised runs as it was.
ThreadPriority raise_thread_priority();

// The same, in the form start-up installs for base's threads.
void raise_thread_priority_of(std::string_view thread_name);

} // namespace velmora::platform
