#include "platform/linux/x11_property.hpp"

#include <X11/Xatom.h>

namespace velmora::platform::x11 {

namespace {

struct XFreeDeleter {
    void operator()(unsigned char* data) const
    {
        if (data != nullptr) XFree(data);
    }
};

} // namespace

std::optional<PropertyValue> read_property(Display* display, Window window, Atom property, bool delete_after)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* raw = nullptr;
    // A first look for the size, then one read of everything.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
            &bytes_after, &raw)
        != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> first(raw);
    if (type == None) return std::nullopt;
    raw = nullptr;
    const long length = static_cast<long>((bytes_after + 3) / 4);
    if (XGetWindowProperty(display, window, property, 0, length, delete_after ? True : False, AnyPropertyType,
            &type, &format, &items, &bytes_after, &raw)
        != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    PropertyValue value;
    value.type = type;
    value.format = format;
    if (format == 8) {
        value.bytes.assign(raw, raw + items);
    } else if (format == 16) {
        const short* shorts = reinterpret_cast<const short*>(raw);
        value.items.assign(shorts, shorts + items);
    } else if (format == 32) {
        const long* longs = reinterpret_cast<const long*>(raw);
        value.items.assign(longs, longs + items);
    }
    return value;
}

} // namespace velmora::platform::x11
