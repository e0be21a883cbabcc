#pragma once
// What XKB tells a client about the keyboard: that its mapping changed (a layout switch gives
// new-keyboard and map notifications; a core MappingNotify counts too) and, when asked, which
// modifiers are locked and that its controls changed.

#include <X11/Xlib.h>
#include <optional>

namespace velmora::evtap::x11 {

struct XkbNotice {
    bool mapping = false;
    // The keyboard's controls (auto-repeat among them) changed.
    bool controls = false;
    std::optional<unsigned> locked_mods;
};

class XkbNotices {
public:
    enum class Locks : bool { Ignored, Followed };

    // False when the server has no XKB; the core MappingNotify is still read then.
    bool select(Display* display, Locks locks);
    // The modifiers locked now (one round trip); 0 without XKB.
    unsigned locked_mods(Display* display) const;
    // None for an event that says nothing about the keyboard.
    std::optional<XkbNotice> read(const XEvent& event) const;

private:
    int m_event_base = -1;
};

} // namespace velmora::evtap::x11
