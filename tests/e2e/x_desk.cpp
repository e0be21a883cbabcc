#include "x_desk.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <poll.h>
#include <thread>

namespace velmora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A test client outlives windows and servers going away; Xlib's default would end the test.
int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

bool wait_readable(Display* display, Clock::time_point deadline)
{
    if (XPending(display) > 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry { ConnectionNumber(display), POLLIN, 0 };
    return ::poll(&entry, 1, static_cast<int>(left)) > 0 && XPending(display) > 0;
}

} // namespace

struct XDesk::State {
    Display* display = nullptr;
    Window root = 0;
    Window window = 0;
    int xi_opcode = 0;
    std::string typed;
    std::size_t clicks = 0;
    std::vector<unsigned> buttons;

    ~State()
    {
        if (display) XCloseDisplay(display);
    }
};

XDesk::XDesk(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
XDesk::XDesk(XDesk&&) noexcept = default;
XDesk& XDesk::operator=(XDesk&&) noexcept = default;
XDesk::~XDesk() = default;

std::expected<XDesk, std::string> XDesk::open(const std::string& display_name)
{
    XSetErrorHandler(ignore_error);
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display_name.c_str());
    if (!state->display) return std::unexpected("no X server at " + display_name);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(state->display, &event, &error, &major, &minor))
        return std::unexpected("the X server at " + display_name + " has no XTest");
    if (!XQueryExtension(state->display, "XInputExtension", &state->xi_opcode, &event, &error))
        return std::unexpected("the X server at " + display_name + " has no XInput");
    state->root = DefaultRootWindow(state->display);
    return XDesk(std::move(state));
}

XPoint2 XDesk::screen_size() const
{
    Screen* screen = DefaultScreenOfDisplay(m_state->display);
    return { WidthOfScreen(screen), HeightOfScreen(screen) };
}

bool XDesk::window_manager_running()
{
    Atom check = XInternAtom(m_state->display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(m_state->display, m_state->root, check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data)
            == Success
        && count == 1;
    if (data) XFree(data);
    return found;
}

void XDesk::move_to(XPoint2 point)
{
    XTestFakeMotionEvent(m_state->display, DefaultScreen(m_state->display), point.x, point.y, CurrentTime);
    XFlush(m_state->display);
}

void XDesk::move_by(int dx, int dy)
{
    XTestFakeRelativeMotionEvent(m_state->display, dx, dy, CurrentTime);
    XFlush(m_state->display);
}

void XDesk::move_through(const std::vector<XPoint2>& points)
{
    for (const XPoint2& point : points)
        XTestFakeMotionEvent(
            m_state->display, DefaultScreen(m_state->display), point.x, point.y, CurrentTime);
    XFlush(m_state->display);
}

void XDesk::move_by_burst(const std::vector<XPoint2>& steps)
{
    for (const XPoint2& step : steps)
        XTestFakeRelativeMotionEvent(m_state->display, step.x, step.y, CurrentTime);
    XFlush(m_state->display);
}

void XDesk::button(unsigned button, bool down)
{
    XTestFakeButtonEvent(m_state->display, button, down ? True : False, CurrentTime);
    XFlush(m_state->display);
}

unsigned XDesk::keycode(std::string_view keysym_name)
{
    KeySym keysym = XStringToKeysym(std::string(keysym_name).c_str());
    return keysym == NoSymbol ? 0 : XKeysymToKeycode(m_state->display, keysym);
}

void XDesk::key(unsigned keycode, bool down)
{
    XTestFakeKeyEvent(m_state->display, keycode, down ? True : False, CurrentTime);
    XFlush(m_state->display);
}

bool XDesk::type_text(std::string_view text)
{
    const unsigned shift = keycode("Shift_L");
    for (unsigned char character : text) {
        // Latin-1 keysyms are the characters themselves.
        const KeySym keysym = character;
        const KeyCode code = XKeysymToKeycode(m_state->display, keysym);
        if (code == 0) return false;
        const bool shifted = XkbKeycodeToKeysym(m_state->display, code, 0, 0) != keysym;
        if (shifted) key(shift, true);
        key(code, true);
        key(code, false);
        if (shifted) key(shift, false);
    }
    return true;
}

XPoint2 XDesk::pointer()
{
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    XQueryPointer(m_state->display, m_state->root, &root, &child, &x, &y, &window_x, &window_y, &mask);
    return { x, y };
}

std::optional<std::uint32_t> XDesk::screen_colour(XPoint2 point)
{
    XImage* image = XGetImage(m_state->display, m_state->root, point.x, point.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const auto colour = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return colour;
}

unsigned XDesk::buttons()
{
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    XQueryPointer(m_state->display, m_state->root, &root, &child, &x, &y, &window_x, &window_y, &mask);
    return (mask >> 8) & 0x1F;
}

std::vector<unsigned> XDesk::held_keys()
{
    char keys[32] = {};
    XQueryKeymap(m_state->display, keys);
    std::vector<unsigned> held;
    for (unsigned code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) held.push_back(code);
    return held;
}

bool XDesk::open_window(std::chrono::milliseconds limit)
{
    Display* display = m_state->display;
    const XPoint2 size = screen_size();
    m_state->window = XCreateSimpleWindow(display, m_state->root, 0, 0, static_cast<unsigned>(size.x),
        static_cast<unsigned>(size.y), 0, 0, WhitePixel(display, DefaultScreen(display)));
    XSelectInput(display, m_state->window, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapRaised(display, m_state->window);
    XFlush(display);
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (!wait_readable(display, deadline)) return false;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == m_state->window) break;
    }
    // The window manager may move the focus once it has framed the window: ask until it stays.
    for (;;) {
        XSetInputFocus(display, m_state->window, RevertToParent, CurrentTime);
        XSync(display, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == m_state->window) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void XDesk::read_window(std::chrono::milliseconds limit, std::string_view until, std::size_t until_clicks)
{
    Display* display = m_state->display;
    const auto deadline = Clock::now() + limit;
    const bool whole_limit = until.empty() && until_clicks == 0;
    while (whole_limit || m_state->typed.find(until) == std::string::npos || m_state->clicks < until_clicks) {
        if (!wait_readable(display, deadline)) return;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress && event.xbutton.window == m_state->window) {
            ++m_state->clicks;
            m_state->buttons.push_back(event.xbutton.button);
        } else if (event.type == KeyPress && event.xkey.window == m_state->window) {
            char text[16] = {};
            KeySym keysym = 0;
            const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            m_state->typed.append(text, static_cast<std::size_t>(std::max(length, 0)));
        }
    }
}

const std::string& XDesk::typed() const
{
    return m_state->typed;
}

std::size_t XDesk::clicks() const
{
    return m_state->clicks;
}

const std::vector<unsigned>& XDesk::pressed_buttons() const
{
    return m_state->buttons;
}

bool XDesk::watch_raw_keys()
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, sizeof bits, bits };
    int major = 2, minor = 0;
    if (XIQueryVersion(m_state->display, &major, &minor) != Success) return false;
    const bool selected = XISelectEvents(m_state->display, m_state->root, &mask, 1) == Success;
    XSync(m_state->display, False);
    return selected;
}

std::optional<SeenKey> XDesk::next_raw_key(std::chrono::milliseconds limit)
{
    Display* display = m_state->display;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (!wait_readable(display, deadline)) return std::nullopt;
        XEvent event;
        XNextEvent(display, &event);
        const auto at = Clock::now();
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_state->xi_opcode
            || !XGetEventData(display, cookie))
            continue;
        std::optional<SeenKey> seen;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            seen = SeenKey { static_cast<unsigned>(raw->detail), cookie->evtype == XI_RawKeyPress, at };
        }
        XFreeEventData(display, cookie);
        if (seen) return seen;
    }
}

} // namespace velmora::e2e
