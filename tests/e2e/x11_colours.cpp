#include "x11_colours.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <set>

namespace {

int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

std::size_t distinct_window_colours(const std::string& window_id)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window window = std::stoul(window_id, nullptr, 0);
    std::set<unsigned long> colours;
    // Xlib's default handler ends the process on an error: on the BadWindow of a window already
    // gone, or the BadMatch of a picture of one that is not viewable or lies partly off the
    // screen. Under the grab the window cannot unmap or move between the look and the picture.
    const auto previous_handler = XSetErrorHandler(ignore_error);
    XGrabServer(display);
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window child = 0;
    const bool on_screen = XGetWindowAttributes(display, window, &attributes)
        && attributes.map_state == IsViewable
        && XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) && x >= 0 && y >= 0
        && x + attributes.width <= WidthOfScreen(attributes.screen)
        && y + attributes.height <= HeightOfScreen(attributes.screen);
    if (on_screen) {
        if (XImage* image
            = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            for (int row = 0; row < attributes.height; row += 2)
                for (int column = 0; column < attributes.width; column += 2)
                    colours.insert(XGetPixel(image, column, row));
            XDestroyImage(image);
        }
    }
    XUngrabServer(display);
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    XCloseDisplay(display);
    return colours.size();
}
