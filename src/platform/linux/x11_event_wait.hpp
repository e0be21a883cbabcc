#pragma once
// Bounded waits on an X connection, for the selection transfers.

#include <X11/Xlib.h>
#include <chrono>
#include <optional>

namespace velmora::platform::x11 {

using Deadline = std::chrono::steady_clock::time_point;

// Waits until the connection has input or `deadline` passes; false on timeout. Flushes first.
bool wait_for_input(Display* display, Deadline deadline);

// Waits until new data arrives (events already queued do not count; those the flush reads in
// do) or `deadline` passes; false on timeout. Flushes first.
bool wait_for_new_data(Display* display, Deadline deadline);

// Takes the next queued event that `matches` (other events stay queued), waiting for it up to
// `deadline`; nullopt on timeout. Unrelated events queued meanwhile do not extend the wait.
template <typename Predicate>
std::optional<XEvent> next_matching_event(Display* display, Deadline deadline, Predicate matches)
{
    auto trampoline = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
        return (*reinterpret_cast<Predicate*>(argument))(*candidate) ? True : False;
    };
    for (;;) {
        XEvent event;
        // XCheckIfEvent also reads whatever the connection holds, without blocking.
        if (XCheckIfEvent(display, &event, trampoline, reinterpret_cast<XPointer>(&matches))) return event;
        // One look after the deadline: an answer that came while this thread was not running
        // is still taken.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        wait_for_new_data(display, deadline);
    }
}

} // namespace velmora::platform::x11
