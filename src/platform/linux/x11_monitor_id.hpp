#pragma once
// The id by which the display list names a RandR monitor, shared by everything that looks a
// monitor up again by that id.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <string>

namespace velmora::platform::x11 {

// The monitor's name (RandR keys monitors by it, so it is stable), else "monitor-" and its
// place in the list counted from 1.
std::string monitor_id(Display* display, const XRRMonitorInfo& monitor, int index);

} // namespace velmora::platform::x11
