#include "x11_colours.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <set>

std::size_t distinct_window_colours(const std::string& window_id)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window window = std::stoul(window_id, nullptr, 0);
    XWindowAttributes attributes;
    std::set<unsigned long> colours;
    if (XGetWindowAttributes(display, window, &attributes)) {
        if (XImage* image
            = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            for (int y = 0; y < attributes.height; y += 2)
                for (int x = 0; x < attributes.width; x += 2)
                    colours.insert(XGetPixel(image, x, y));
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return colours.size();
}
