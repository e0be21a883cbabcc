#pragma once
// The id by which the display list names a RandR monitor, shared by everything that looks a
// monitor up again by that id, and the RandR version those lookups need.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <string>

namespace velmora::platform::x11 {

// The monitor's name (RandR keys monitors by it, so it is stable), else "monitor-" and its
// place in the list counted from 1.
std::string monitor_id(Display* display, const XRRMonitorInfo& monitor, int index);

// RandR 1.5 (monitors) on `display`, with the extension's first event number.
struct RandrSupport {
    bool monitors = false;
    int event_base = 0;
};
RandrSupport randr_support(Display* display);

} // namespace velmora::platform::x11
