#include "evtap/x11/x11_xkb_notices.hpp"

#include <X11/XKBlib.h>

namespace velmora::evtap::x11 {

bool XkbNotices::select(Display* display, Locks locks)
{
    int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) return false;
    m_event_base = event_base;
    constexpr unsigned long mapping = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mapping, mapping);
    if (locks == Locks::Followed) {
        XkbSelectEventDetails(
            display, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
        constexpr unsigned long repeat = XkbPerKeyRepeatMask | XkbRepeatKeysMask | XkbControlsEnabledMask;
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbControlsNotify, repeat, repeat);
    }
    return true;
}

unsigned XkbNotices::locked_mods(Display* display) const
{
    if (m_event_base < 0) return 0;
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
    return state.locked_mods;
}

std::optional<XkbNotice> XkbNotices::read(const XEvent& event) const
{
    if (event.type == MappingNotify) {
        // Pointer button mappings come this way too.
        if (event.xmapping.request == MappingPointer) return XkbNotice {};
        return XkbNotice { .mapping = true };
    }
    if (m_event_base < 0 || event.type != m_event_base) return std::nullopt;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    switch (xkb.any.xkb_type) {
    case XkbNewKeyboardNotify:
    case XkbMapNotify:
        return XkbNotice { .mapping = true };
    case XkbControlsNotify:
        return XkbNotice { .controls = true };
    case XkbStateNotify:
        if (xkb.state.changed & XkbModifierLockMask)
            return XkbNotice { .locked_mods = xkb.state.locked_mods };
        return XkbNotice {};
    default:
        return XkbNotice {};
    }
}

} // namespace velmora::evtap::x11
