#include "platform/linux/x11_monitor_id.hpp"

namespace velmora::platform::x11 {

std::string monitor_id(Display* display, const XRRMonitorInfo& monitor, int index)
{
    char* atom_name = monitor.name != None ? XGetAtomName(display, monitor.name) : nullptr;
    std::string name = atom_name != nullptr ? atom_name : "";
    if (atom_name != nullptr) XFree(atom_name);
    return name.empty() ? "monitor-" + std::to_string(index + 1) : name;
}

RandrSupport randr_support(Display* display)
{
    RandrSupport support;
    int error_base = 0, major = 0, minor = 0;
    support.monitors = XRRQueryExtension(display, &support.event_base, &error_base)
        && XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    return support;
}

} // namespace velmora::platform::x11
