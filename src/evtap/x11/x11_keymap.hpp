#pragma once
// The server's current keyboard mapping read as keys: which key each keycode is, and which
// keycode injects a key. Rebuilt whenever the server announces a new mapping.
//
// A key is named by its symbol where the key table has a name for it; a key of the typing
// block whose symbols have none (a national letter, a dead key) is named by its place, as the
// US key there. Each place name goes to one key only, so two computers with the same layout
// press the same key for every key, and the receiver's own layout composes dead keys and gives
// the AltGr symbols. The keypad is named by what Num Lock makes of it.

#include "evtap/hook_event.hpp"

#include <X11/Xlib.h>
#include <array>
#include <optional>
#include <vector>

namespace velmora::evtap::x11 {

enum class NumLock : bool { Off, On };

// A keycode to inject and whether Num Lock must be on while it goes down (the keypad's digits
// and decimal key give their digit only then).
struct KeyStroke {
    KeyCode keycode = 0;
    bool needs_num_lock = false;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

class Keymap {
public:
    // Three round trips (GetKeyboardMapping, XKB map and key names, the Num Lock modifier).
    static Keymap read(Display* display);

    // The key a keycode is; keypad keys by the given Num Lock state. A keycode with no name
    // gives a code of the other-platform range carrying the keycode.
    Key key_for_keycode(unsigned keycode, NumLock num_lock) const;

    // The keycode whose plain symbol is `keysym`, else one that carries it on another level;
    // none when the mapping lacks it.
    std::optional<KeyCode> keycode_for_keysym(KeySym keysym) const;

    // The keycode that injects `key`: the key this mapping reads as `key` where its symbol
    // finds it, else the key at the place `key` names, else the first of its keysyms that the
    // mapping has.
    std::optional<KeyStroke> stroke_for_key(Key key) const;

    // The modifier bits Num Lock locks; 0 when the mapping has no Num Lock.
    unsigned num_lock_mask() const { return m_num_lock_mask; }

private:
    bool reads_as(unsigned keycode, Key key) const;

    int m_min_keycode = 8;
    int m_per_keycode = 0;
    std::vector<KeySym> m_keysyms;
    // With Num Lock off, and on; they differ on the keypad only.
    std::array<Key, 256> m_keys {};
    std::array<Key, 256> m_num_lock_keys {};
    std::array<bool, 256> m_keypad {};
    // The first keycode read as each named key, by variant index; 0 for none.
    std::array<KeyCode, model::key_variant_count> m_placed {};
    unsigned m_num_lock_mask = 0;
};

} // namespace velmora::evtap::x11
