#pragma once
// Another client of a test's X server, listening to raw input of every device: what the desktop
// was really given, independent of the program's own hooks. Include after GoogleTest: Xlib's
// macros clash with its names.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::test {

// Another client of the same server, listening to raw input of every device: what the
// desktop was really given, independent of the program's own hooks.
class RawInputWatcher {
public:
    explicit RawInputWatcher(const std::string& display_name)
        : m_display(XOpenDisplay(display_name.c_str()))
    {
        if (!m_display) return;
        int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(m_display, "XInputExtension", &opcode, &event, &error)
            || XIQueryVersion(m_display, &major, &minor) != Success) {
            XCloseDisplay(std::exchange(m_display, nullptr));
            return;
        }
        m_opcode = opcode;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        for (int type : { XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease })
            XISetMask(bits, type);
        XIEventMask mask { XIAllMasterDevices, sizeof bits, bits };
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XSync(m_display, False);
    }
    ~RawInputWatcher()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ready() const { return m_display != nullptr; }

    // Reads until `count` events were seen or `steps` × 10 ms passed; everything seen so far.
    std::vector<std::string> read(std::size_t count, int steps = 500)
    {
        for (int step = 0; step < steps && m_seen.size() < count; ++step) {
            while (XPending(m_display) > 0)
                take_one();
            if (m_seen.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_seen;
    }

    // Forgets what was seen so far.
    void clear()
    {
        m_seen.clear();
        m_keycodes.clear();
    }

    // The keycodes of the key events seen so far, a release as the negated keycode; reads as
    // `read` does until `count` were seen.
    std::vector<int> read_keycodes(std::size_t count, int steps = 500)
    {
        for (int step = 0; step < steps && m_keycodes.size() < count; ++step) {
            while (XPending(m_display) > 0)
                take_one();
            if (m_keycodes.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_keycodes;
    }

    std::pair<int, int> pointer()
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
        return { x, y };
    }

private:
    void take_one()
    {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != m_opcode) return;
        if (!XGetEventData(m_display, &event.xcookie)) return;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        switch (event.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            const KeySym keysym = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(raw->detail), 0, 0);
            const char* name = XKeysymToString(keysym);
            m_seen.push_back(std::string(event.xcookie.evtype == XI_RawKeyPress ? "press " : "release ")
                + (name ? name : "?"));
            m_keycodes.push_back(event.xcookie.evtype == XI_RawKeyPress ? raw->detail : -raw->detail);
            break;
        }
        default:
            m_seen.push_back(
                std::string(event.xcookie.evtype == XI_RawButtonPress ? "button down " : "button up ")
                + std::to_string(raw->detail));
        }
        XFreeEventData(m_display, &event.xcookie);
    }

    Display* m_display = nullptr;
    int m_opcode = 0;
    std::vector<std::string> m_seen;
    std::vector<int> m_keycodes;
};

} // namespace velmora::test
