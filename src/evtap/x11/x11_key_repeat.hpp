#pragma once
// The server's own auto-repeat of the keys injected for another computer, off while they are
// held. Repeats then come only from the sender's own repeated presses, as its keyboard makes
// them, so a sender that freezes or is cut off types nothing more while its key waits to be
// let go. Each key's setting is given back when it is let go, and every one when this ends.
//
// The settings are XKB's per-key repeat of the core keyboard, which its devices share: read
// once and written back whole, with only the keys held here changed.

#include <X11/Xlib.h>
#include <bitset>
#include <utility>

namespace velmora::evtap::x11 {

class HeldKeyRepeat {
public:
    HeldKeyRepeat() = default;
    HeldKeyRepeat(HeldKeyRepeat&& other) noexcept
        : m_display(std::exchange(other.m_display, nullptr))
        , m_repeats(other.m_repeats)
        , m_turned_off(std::exchange(other.m_turned_off, {}))
    {
    }
    HeldKeyRepeat& operator=(HeldKeyRepeat&& other) noexcept
    {
        if (this == &other) return *this;
        restore_all();
        m_display = std::exchange(other.m_display, nullptr);
        m_repeats = other.m_repeats;
        m_turned_off = std::exchange(other.m_turned_off, {});
        return *this;
    }
    // Gives every setting back before the connection goes.
    ~HeldKeyRepeat() { restore_all(); }

    // Reads the settings through `display`, which must outlive this object or be passed to
    // `forget` first. False when the server has no XKB; nothing is changed then.
    bool read(Display* display);
    // The connection is gone: nothing can be given back through it.
    void forget();

    // Before a press: turns the key's repeat off when it was on.
    void hold(unsigned keycode);
    // Whether this object turned the key's repeat off: a repeat of it must be pressed anew.
    bool turned_off(unsigned keycode) const
    {
        return keycode < m_turned_off.size() && m_turned_off.test(keycode);
    }
    // After a release: the key repeats again as it did.
    void let_go(unsigned keycode);
    void restore_all();
    // A key an earlier run left held, its repeat perhaps still off: it repeats again, as keys
    // other than modifiers do.
    void repeat_again(unsigned keycode);

private:
    void write();

    Display* m_display = nullptr;
    std::bitset<256> m_repeats;
    std::bitset<256> m_turned_off;
};

} // namespace velmora::evtap::x11
