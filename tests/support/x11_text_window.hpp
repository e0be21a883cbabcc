#pragma once
// Test support: a window of another client that takes the keyboard focus and collects the text
// typed into it as an application does, through an input method in a UTF-8 locale, so that
// dead keys compose ("^" then "e" gives "ê") and national letters arrive as themselves.
// Include after GoogleTest: Xlib's macros clash with its names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>

namespace velmora::test {

class TextWindow {
public:
    explicit TextWindow(const std::string& display_name)
    {
        // The input method reads the locale once, when it opens.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        XSetLocaleModifiers("");
        m_display = XOpenDisplay(display_name.c_str());
        if (!m_display) return;
        const Window root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, root, 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | FocusChangeMask | ExposureMask);
        m_method = XOpenIM(m_display, nullptr, nullptr, nullptr);
        if (m_method)
            m_context = XCreateIC(m_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                XNClientWindow, m_window, XNFocusWindow, m_window, nullptr);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        // Mapping is asynchronous without a window manager's say: focus once it is viewable.
        for (int step = 0; step < 200; ++step) {
            XWindowAttributes attributes {};
            XGetWindowAttributes(m_display, m_window, &attributes);
            if (attributes.map_state == IsViewable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        if (m_context) XSetICFocus(m_context);
        XSync(m_display, False);
    }
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;
    ~TextWindow()
    {
        if (m_context) XDestroyIC(m_context);
        if (m_method) XCloseIM(m_method);
        if (m_display) XCloseDisplay(m_display);
    }

    // Whether text composes: an input method opened.
    bool ready() const { return m_display && m_context; }

    // Reads what came until the text holds `until` or `limit` passed; the text so far.
    const std::string& read(std::chrono::milliseconds limit, const std::string& until = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline
            && (until.empty() || m_text.find(until) == std::string::npos)) {
            while (XPending(m_display) > 0)
                take_one();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (XPending(m_display) > 0)
            take_one();
        return m_text;
    }

    void clear() { m_text.clear(); }
    const std::string& text() const { return m_text; }

private:
    void take_one()
    {
        XEvent event;
        XNextEvent(m_display, &event);
        if (XFilterEvent(&event, None) || event.type != KeyPress) return;
        char buffer[64];
        KeySym keysym = 0;
        Status status = 0;
        const int length = Xutf8LookupString(m_context, &event.xkey, buffer, sizeof buffer, &keysym, &status);
        if (length > 0 && (status == XLookupChars || status == XLookupBoth))
            m_text.append(buffer, static_cast<std::size_t>(length));
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    XIM m_method = nullptr;
    XIC m_context = nullptr;
    std::string m_text;
};

} // namespace velmora::test
