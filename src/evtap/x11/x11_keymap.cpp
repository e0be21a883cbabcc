#include "evtap/x11/x11_keymap.hpp"

#include "evtap/virtual_keys.hpp"
#include "evtap/x11/x11_key_positions.hpp"
#include "evtap/x11/x11_keysyms.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XKBstr.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace velmora::evtap::x11 {
namespace {

constexpr std::size_t keycode_count = 256;

// The US key at each keycode's place, from the server's XKB key names.
std::array<std::optional<KeyName>, keycode_count> places_of(Display* display)
{
    std::array<std::optional<KeyName>, keycode_count> places {};
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (keyboard == nullptr) return places;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr
        && keyboard->names->keys != nullptr) {
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
            const char* name = keyboard->names->keys[keycode].name;
            places[static_cast<std::size_t>(keycode)]
                = us_key_at(std::string_view(name, strnlen(name, XkbKeyNameLength)));
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return places;
}

bool is_letter(KeyName name)
{
    const std::string_view text = model::EnumDefinition<KeyName>::names[static_cast<std::size_t>(name)];
    return text.size() == 4 && text.starts_with("Key");
}

} // namespace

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
    const auto symbol = [&](unsigned keycode, int level) -> KeySym {
        const int row = static_cast<int>(keycode) - keymap.m_min_keycode;
        if (row < 0 || row >= count || level >= keymap.m_per_keycode) return 0;
        return keymap.m_keysyms[static_cast<std::size_t>(row * keymap.m_per_keycode + level)];
    };
    const auto named = [&](unsigned keycode, int level) { return key_for_keysym(symbol(keycode, level)); };
    const auto places = places_of(display);

    std::array<std::optional<Key>, keycode_count> keys {};
    std::array<bool, model::key_variant_count> taken {};
    const auto give = [&](unsigned keycode, Key key) {
        keys[keycode] = key;
        if (!key.is_unknown()) taken[key.variant_index()] = true;
    };
    const auto unnamed = [&](auto&& each) {
        for (unsigned keycode = 0; keycode < keycode_count; ++keycode)
            if (!keys[keycode]) each(keycode);
    };
    // Letters by their names, and keys that carry the name of their own place, come first:
    // they mean the same by name and by place.
    unnamed([&](unsigned keycode) {
        const auto plain = named(keycode, 0);
        if (plain && is_letter(plain->name())) give(keycode, *plain);
    });
    unnamed([&](unsigned keycode) {
        if (!places[keycode]) return;
        for (int level = 0; level < 2; ++level)
            if (named(keycode, level) == Key(*places[keycode])) return give(keycode, *places[keycode]);
    });
    unnamed([&](unsigned keycode) {
        if (const auto plain = named(keycode, 0)) give(keycode, *plain);
    });
    // A key of the block without a plain name goes by its place, unless a named key took it.
    unnamed([&](unsigned keycode) {
        if (places[keycode] && !taken[static_cast<std::size_t>(*places[keycode])])
            give(keycode, *places[keycode]);
    });
    unnamed([&](unsigned keycode) {
        const auto shifted = named(keycode, 1);
        if (shifted && (!places[keycode] || shifted->is_unknown() || !taken[shifted->variant_index()]))
            give(keycode, *shifted);
    });
    unnamed([&](unsigned keycode) {
        if (!places[keycode]) return;
        for (KeyName spare : block_keys_by_preference())
            if (!taken[static_cast<std::size_t>(spare)]) return give(keycode, spare);
    });

    for (unsigned keycode = 0; keycode < keycode_count; ++keycode) {
        const Key key = keys[keycode].value_or(Key::unknown(private_key::other_platform_range | keycode));
        keymap.m_keys[keycode] = key;
        keymap.m_num_lock_keys[keycode] = key;
        // Where a key of this name is pressed when its symbol does not find it.
        if (!key.is_unknown() && keymap.m_placed[key.variant_index()] == 0)
            keymap.m_placed[key.variant_index()] = static_cast<KeyCode>(keycode);
        // The keypad: its first level without Num Lock, its second with it.
        const KeySym plain = symbol(keycode, 0);
        const KeySym locked = symbol(keycode, 1);
        if (IsKeypadKey(plain) && IsKeypadKey(locked) && plain != locked) {
            if (const auto digit = key_for_keysym(locked)) {
                keymap.m_num_lock_keys[keycode] = *digit;
                keymap.m_keypad[keycode] = true;
            }
        }
    }
    keymap.m_num_lock_mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    return keymap;
}

Key Keymap::key_for_keycode(unsigned keycode, NumLock num_lock) const
{
    if (keycode >= m_keys.size()) return Key::unknown(private_key::other_platform_range | (keycode & 0xFFFF));
    return num_lock == NumLock::On ? m_num_lock_keys[keycode] : m_keys[keycode];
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

bool Keymap::reads_as(unsigned keycode, Key key) const
{
    return keycode < m_keys.size() && (m_keys[keycode] == key || m_num_lock_keys[keycode] == key);
}

std::optional<KeyStroke> Keymap::stroke_for_key(Key key) const
{
    const auto press = [&](KeyCode keycode) {
        // Only the keypad's Num Lock reading gives this key.
        const bool needs_num_lock
            = m_keypad[keycode] && m_num_lock_keys[keycode] == key && m_keys[keycode] != key;
        return KeyStroke { keycode, needs_num_lock };
    };
    std::optional<KeyCode> found;
    for (KeySym keysym : keysyms_to_inject(key)) {
        found = keycode_for_keysym(keysym);
        if (found) break;
    }
    if (found && reads_as(*found, key)) return press(*found);
    if (!key.is_unknown() && m_placed[key.variant_index()] != 0) return press(m_placed[key.variant_index()]);
    if (found) return press(*found);
    return std::nullopt;
}

} // namespace velmora::evtap::x11
