#include "evtap/x11/x11_key_reader.hpp"

#include <utility>

namespace velmora::evtap::x11 {

KeyReader::KeyReader(Display* display)
    : m_display(display)
{
    m_notices.select(display, XkbNotices::Locks::Followed);
    m_locked_mods = m_notices.locked_mods(display);
    m_keymap = Keymap::read(display);
}

std::optional<XkbNotice> KeyReader::follow(XEvent& event)
{
    const auto notice = m_notices.read(event);
    if (!notice) return notice;
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (notice->mapping) m_stale = true;
    if (notice->locked_mods) m_locked_mods = *notice->locked_mods;
    return notice;
}

const Keymap& KeyReader::keymap()
{
    // Read once for a burst of notices, when a key needs it.
    if (m_stale) {
        m_keymap = Keymap::read(m_display);
        m_stale = false;
    }
    return m_keymap;
}

Key KeyReader::key(unsigned keycode, bool pressed)
{
    if (keycode >= m_down_as.size()) return keymap().key_for_keycode(keycode, NumLock::Off);
    if (!pressed) {
        if (const auto pressed_as = std::exchange(m_down_as[keycode], std::nullopt)) return *pressed_as;
    }
    const bool locked = (m_locked_mods & keymap().num_lock_mask()) != 0;
    const Key key = keymap().key_for_keycode(keycode, locked ? NumLock::On : NumLock::Off);
    if (pressed) m_down_as[keycode] = key;
    return key;
}

} // namespace velmora::evtap::x11
