#include "evtap/x11/x11_xtest_held_keys.hpp"

namespace velmora::evtap::x11 {

void XTestHeldKeys::reset(const HeldBits& held, unsigned long serial)
{
    m_seen = held;
    m_read_at = serial;
    while (!m_unseen.empty() && m_unseen.front().serial < serial)
        m_unseen.pop_front();
}

void XTestHeldKeys::sent(unsigned keycode, bool down, unsigned long serial)
{
    if (keycode >= m_seen.size()) return;
    m_unseen.push_back({ keycode, down, serial });
}

void XTestHeldKeys::seen(unsigned keycode, bool down, unsigned long serial)
{
    if (serial < m_read_at || keycode >= m_seen.size()) return;
    // The server handled our requests up to this serial before it made this event: each one's
    // own event (a release of a key not down makes none) was this one or came before it.
    while (!m_unseen.empty() && m_unseen.front().serial <= serial)
        m_unseen.pop_front();
    m_seen.set(keycode, down);
}

bool XTestHeldKeys::held(unsigned keycode) const
{
    if (keycode >= m_seen.size()) return false;
    bool down = m_seen.test(keycode);
    for (const Sent& sent : m_unseen)
        if (sent.keycode == keycode) down = sent.down;
    return down;
}

} // namespace velmora::evtap::x11
