#include "x11_click_target.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

struct DisplayHandle {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle()
    {
        if (display) XCloseDisplay(display);
    }
};

bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

} // namespace

struct ClickTarget::State {
    DisplayHandle connection;
    Window window = 0;
    int presses = 0;
};

ClickTarget::ClickTarget(int x, int y, int width, int height, unsigned long colour)
    : m_state(std::make_unique<State>())
{
    Display* display = m_state->connection.display;
    if (!display) return;
    XSetWindowAttributes attributes {};
    attributes.background_pixel = colour;
    attributes.event_mask = ButtonPressMask;
    m_state->window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, m_state->window, "click target");
    // The window manager keeps the size and place asked for.
    XSizeHints hints {};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, m_state->window, &hints);
    XMapWindow(display, m_state->window);
    XSync(display, False);
}

ClickTarget::~ClickTarget()
{
    if (m_state->connection.display && m_state->window)
        XDestroyWindow(m_state->connection.display, m_state->window);
}

bool ClickTarget::ready() const
{
    return m_state->connection.display && m_state->window
        && viewable(m_state->connection.display, m_state->window);
}

std::string ClickTarget::id() const
{
    return std::to_string(m_state->window);
}

int ClickTarget::presses()
{
    Display* display = m_state->connection.display;
    if (!display) return 0;
    XSync(display, False);
    XEvent event;
    while (XCheckWindowEvent(display, m_state->window, ButtonPressMask, &event))
        ++m_state->presses;
    return m_state->presses;
}

bool click_while_viewable(const std::string& window_id, int x, int y)
{
    DisplayHandle connection;
    Display* display = connection.display;
    if (!display) return false;
    const Window window = std::stoul(window_id, nullptr, 0);
    XGrabServer(display);
    const bool shown = viewable(display, window);
    if (shown) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XUngrabServer(display);
    XSync(display, False);
    return shown;
}

bool window_viewable(const std::string& window_id)
{
    DisplayHandle connection;
    return connection.display && viewable(connection.display, std::stoul(window_id, nullptr, 0));
}

namespace {

unsigned long root_colour_at(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

} // namespace

unsigned long screen_colour_at(int x, int y)
{
    DisplayHandle connection;
    return connection.display ? root_colour_at(connection.display, x, y) : 0;
}

std::vector<unsigned long> screen_colours_while_viewable(
    const std::string& window_id, const std::vector<std::pair<int, int>>& points)
{
    DisplayHandle connection;
    Display* display = connection.display;
    std::vector<unsigned long> colours;
    if (!display) return colours;
    XGrabServer(display);
    if (viewable(display, std::stoul(window_id, nullptr, 0)))
        for (const auto& [x, y] : points)
            colours.push_back(root_colour_at(display, x, y));
    XUngrabServer(display);
    XSync(display, False);
    return colours;
}
