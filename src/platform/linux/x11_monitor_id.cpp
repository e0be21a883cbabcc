#include "platform/linux/x11_monitor_id.hpp"

namespace velmora::platform::x11 {

std::string monitor_id(Display* display, const XRRMonitorInfo& monitor, int index)
{
    char* atom_name = monitor.name != None ? XGetAtomName(display, monitor.name) : nullptr;
    std::string name = atom_name != nullptr ? atom_name : "";
    if (atom_name != nullptr) XFree(atom_name);
    return name.empty() ? "monitor-" + std::to_string(index + 1) : name;
}

} // namespace velmora::platform::x11
