#pragma once
// What kind of device a raw event came from, asked of the server once per device.

#include <X11/Xlib.h>
#include <map>

namespace velmora::evtap::x11 {

enum class SourceKind : unsigned char {
    // The virtual devices through which every client's XTest input comes.
    XTest,
    // Reports movement (mice, touchpads).
    Movement,
    // Reports positions in its own range (tablets, touch screens).
    Positions,
};

struct InputSource {
    SourceKind kind = SourceKind::Movement;
    // The range of the x and y axes of an absolute device.
    double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
};

class InputSources {
public:
    explicit InputSources(Display* display)
        : m_display(display)
    {
    }
    // One round trip the first time a device is seen.
    const InputSource& of(int device_id);

private:
    Display* m_display;
    std::map<int, InputSource> m_known;
};

} // namespace velmora::evtap::x11
