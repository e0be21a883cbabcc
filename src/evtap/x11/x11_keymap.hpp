#pragma once
// The server's current keyboard mapping read as keys: which key each keycode is, and which
// keycode carries a keysym. Rebuilt whenever the server announces a new mapping.

#include "evtap/hook_event.hpp"

#include <X11/Xlib.h>
#include <array>
#include <optional>
#include <vector>

namespace velmora::evtap::x11 {

class Keymap {
public:
    // One round trip (GetKeyboardMapping).
    static Keymap read(Display* display);

    // The key of a keycode: the first of its two unshifted and shifted symbols that means a
    // key to other computers, else a code of the other-platform range carrying the keycode.
    Key key_for_keycode(unsigned keycode) const;

    // The keycode whose plain symbol is `keysym`, else one that carries it on another level;
    // none when the mapping lacks it.
    std::optional<KeyCode> keycode_for_keysym(KeySym keysym) const;

    // The keycode that injects `key`: the first of its keysyms to inject that the mapping has.
    std::optional<KeyCode> keycode_for_key(Key key) const;

private:
    int m_min_keycode = 8;
    int m_per_keycode = 0;
    std::vector<KeySym> m_keysyms;
    std::array<Key, 256> m_keys {};
};

} // namespace velmora::evtap::x11
