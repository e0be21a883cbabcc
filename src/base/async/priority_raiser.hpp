#pragma once
// The threads that carry input as it happens (the hooks, the real-time loop, the injection
// worker) ask for a higher scheduling priority, so that a busy machine delays a key less.
//
// Base makes no operating-system calls: the platform layer's raiser does the asking, and
// start-up installs it. Until then, and where none is installed (tests), asking does nothing.

#include <string_view>

namespace velmora::async {

using PriorityRaiser = void (*)(std::string_view thread_name);

// Installs the function that raises the calling thread's priority (nullptr: none).
void set_priority_raiser(PriorityRaiser raiser);

// Raises this thread's priority through the installed raiser, if any.
void raise_current_thread_priority();

} // namespace velmora::async
