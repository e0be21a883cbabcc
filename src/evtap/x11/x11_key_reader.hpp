#pragma once
// Raw key events read as keys, as the person's keyboard means them now: the keymap is read
// again after a layout switch (XKB's new-keyboard and map notifications, which an XKB client
// gets in place of the core MappingNotify, and that one too), the keypad is named by the Num
// Lock state the server holds, and a release is named as its press was, whatever changed
// while the key was down.

#include "evtap/x11/x11_keymap.hpp"
#include "evtap/x11/x11_xkb_notices.hpp"

#include <X11/Xlib.h>
#include <array>
#include <optional>

namespace velmora::evtap::x11 {

class KeyReader {
public:
    // Selects the notifications on `display` and reads the keymap and the lock state.
    explicit KeyReader(Display* display);

    // Takes an event that tells of the keyboard and says what it told; none for any other.
    std::optional<XkbNotice> follow(XEvent& event);

    Key key(unsigned keycode, bool pressed);

    const Keymap& keymap();

private:
    Display* m_display;
    XkbNotices m_notices;
    Keymap m_keymap;
    bool m_stale = false;
    unsigned m_locked_mods = 0;
    std::array<std::optional<Key>, 256> m_down_as {};
};

} // namespace velmora::evtap::x11
