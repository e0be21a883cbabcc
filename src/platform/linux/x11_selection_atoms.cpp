#include "platform/linux/x11_selection_atoms.hpp"

#include <array>

namespace velmora::platform::x11 {

SelectionAtoms SelectionAtoms::intern(Display* display)
{
    std::array<char*, 15> names {
        const_cast<char*>("CLIPBOARD"),
        const_cast<char*>("TARGETS"),
        const_cast<char*>("TIMESTAMP"),
        const_cast<char*>("MULTIPLE"),
        const_cast<char*>("INCR"),
        const_cast<char*>("ATOM"),
        const_cast<char*>("INTEGER"),
        const_cast<char*>("UTF8_STRING"),
        const_cast<char*>("text/plain;charset=utf-8"),
        const_cast<char*>("text/html"),
        const_cast<char*>("text/rtf"),
        const_cast<char*>("application/rtf"),
        const_cast<char*>("image/png"),
        const_cast<char*>("VELMORA_SELECTION"),
        const_cast<char*>("VELMORA_TIMESTAMP"),
    };
    std::array<Atom, names.size()> atoms {};
    // One round trip for all of them.
    XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, atoms.data());
    SelectionAtoms result;
    result.clipboard = atoms[0];
    result.targets = atoms[1];
    result.timestamp = atoms[2];
    result.multiple = atoms[3];
    result.incr = atoms[4];
    result.atom = atoms[5];
    result.integer = atoms[6];
    result.utf8_string = atoms[7];
    result.text_plain_utf8 = atoms[8];
    result.text_html = atoms[9];
    result.text_rtf = atoms[10];
    result.application_rtf = atoms[11];
    result.image_png = atoms[12];
    result.transfer_property = atoms[13];
    result.timestamp_property = atoms[14];
    return result;
}

std::vector<Atom> SelectionAtoms::targets_of(ClipboardFormat format) const
{
    switch (format) {
    case ClipboardFormat::Text:
        return { utf8_string, text_plain_utf8 };
    case ClipboardFormat::Html:
        return { text_html };
    case ClipboardFormat::Rtf:
        return { text_rtf, application_rtf };
    case ClipboardFormat::Png:
        return { image_png };
    }
    return {};
}

} // namespace velmora::platform::x11
