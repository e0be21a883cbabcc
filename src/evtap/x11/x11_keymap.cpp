#include "evtap/x11/x11_keymap.hpp"

#include "evtap/virtual_keys.hpp"
#include "evtap/x11/x11_keysyms.hpp"

namespace velmora::evtap::x11 {

Keymap Keymap::read(Display* display)
{
    Keymap keymap;
    int max_keycode = 0;
    XDisplayKeycodes(display, &keymap.m_min_keycode, &max_keycode);
    const int count = max_keycode - keymap.m_min_keycode + 1;
    KeySym* symbols = XGetKeyboardMapping(
        display, static_cast<KeyCode>(keymap.m_min_keycode), count, &keymap.m_per_keycode);
    if (symbols != nullptr) {
        keymap.m_keysyms.assign(symbols, symbols + static_cast<std::size_t>(count) * keymap.m_per_keycode);
        XFree(symbols);
    } else {
        keymap.m_per_keycode = 0;
    }
    for (unsigned keycode = 0; keycode < keymap.m_keys.size(); ++keycode) {
        Key key = Key::unknown(private_key::other_platform_range | keycode);
        const int row = static_cast<int>(keycode) - keymap.m_min_keycode;
        if (row >= 0 && row < count) {
            for (int level = 0; level < std::min(keymap.m_per_keycode, 2); ++level) {
                if (const auto named = key_for_keysym(keymap.m_keysyms[row * keymap.m_per_keycode + level])) {
                    key = *named;
                    break;
                }
            }
        }
        keymap.m_keys[keycode] = key;
    }
    return keymap;
}

Key Keymap::key_for_keycode(unsigned keycode) const
{
    if (keycode >= m_keys.size()) return Key::unknown(private_key::other_platform_range | (keycode & 0xFFFF));
    return m_keys[keycode];
}

std::optional<KeyCode> Keymap::keycode_for_keysym(KeySym keysym) const
{
    if (m_per_keycode == 0) return std::nullopt;
    const std::size_t rows = m_keysyms.size() / m_per_keycode;
    for (int level = 0; level < m_per_keycode; ++level) {
        for (std::size_t row = 0; row < rows; ++row) {
            if (m_keysyms[row * m_per_keycode + level] == keysym)
                return static_cast<KeyCode>(m_min_keycode + static_cast<int>(row));
        }
    }
    return std::nullopt;
}

std::optional<KeyCode> Keymap::keycode_for_key(Key key) const
{
    for (KeySym keysym : keysyms_to_inject(key))
        if (const auto keycode = keycode_for_keysym(keysym)) return keycode;
    return std::nullopt;
}

} // namespace velmora::evtap::x11
