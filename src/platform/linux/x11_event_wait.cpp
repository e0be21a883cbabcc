#include "platform/linux/x11_event_wait.hpp"

#include <poll.h>

namespace velmora::platform::x11 {

bool wait_for_input(Display* display, Deadline deadline)
{
    XFlush(display);
    if (XEventsQueued(display, QueuedAfterReading) > 0) return true;
    return wait_for_new_data(display, deadline);
}

bool wait_for_new_data(Display* display, Deadline deadline)
{
    // Xlib's flush also reads what has arrived into the queue: polling the socket after it
    // would miss those events until the deadline, so they count as new data.
    const int queued = XQLength(display);
    XFlush(display);
    if (XQLength(display) > queued) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
    return ::poll(&descriptor, 1, static_cast<int>(remaining)) > 0;
}

} // namespace velmora::platform::x11
