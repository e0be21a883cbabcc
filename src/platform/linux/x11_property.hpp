#pragma once
// Reading a window property whole.

#include "platform/clipboard.hpp"

#include <X11/Xlib.h>
#include <optional>
#include <vector>

namespace velmora::platform::x11 {

struct PropertyValue {
    Atom type = None;
    int format = 0; // 8, 16 or 32
    // Format 8: the bytes. Format 16 and 32: the items, widened to long as Xlib returns them.
    ClipboardBytes bytes;
    std::vector<long> items;
};

// nullopt when the property does not exist.
std::optional<PropertyValue> read_property(Display* display, Window window, Atom property, bool delete_after);

} // namespace velmora::platform::x11
