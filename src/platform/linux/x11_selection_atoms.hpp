#pragma once
// The atoms of the CLIPBOARD transfers, interned once per connection.

#include "platform/clipboard.hpp"

#include <X11/Xlib.h>
#include <vector>

namespace velmora::platform::x11 {

struct SelectionAtoms {
    Atom clipboard = None;
    Atom targets = None;
    Atom timestamp = None;
    Atom multiple = None;
    Atom incr = None;
    Atom atom = None;
    Atom integer = None;
    Atom utf8_string = None;
    Atom text_plain_utf8 = None;
    Atom text_html = None;
    Atom text_rtf = None;
    Atom application_rtf = None;
    Atom image_png = None;
    // Our own properties: where conversions land, and the timestamp round trip.
    Atom transfer_property = None;
    Atom timestamp_property = None;

    static SelectionAtoms intern(Display* display);

    // The targets that carry `format`, the preferred one first.
    std::vector<Atom> targets_of(ClipboardFormat format) const;
};

} // namespace velmora::platform::x11
