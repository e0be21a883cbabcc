#pragma once
// Keys as X keysyms. Keys are matched by the symbol a key carries, not by its position, so a
// key means what the same key means to a Windows computer (whose virtual keys follow the
// layout too) on any layout.

#include "evtap/hook_event.hpp"

#include <optional>
#include <vector>

namespace velmora::evtap::x11 {

// X's KeySym, without X.h's macros (None, Bool ...) in every includer.
using KeySym = unsigned long;

// The keysym a key is injected as: named keys by the table, private codes by their XF86 keysym,
// raw codes as the virtual key they stand for. None when X has no equivalent.
std::optional<KeySym> keysym_for_key(Key key) noexcept;

// The keysyms to look for in a keymap to inject a key, best first: its own, then those a
// layout may carry in its place.
std::vector<KeySym> keysyms_to_inject(Key key);

// The key a keysym stands for; none when it has no meaning to other computers.
std::optional<Key> key_for_keysym(KeySym keysym) noexcept;

} // namespace velmora::evtap::x11
