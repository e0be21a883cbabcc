#include "platform/linux/x11_clipboard_listener.hpp"

#include <X11/extensions/Xfixes.h>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora::platform::x11 {

Result<std::unique_ptr<ClipboardListener>> X11ClipboardListener::open(const X11ClipboardConfig& config)
{
    auto display = open_x_connection(config.display_name);
    if (!display) return fail(std::move(display.error()));
    int event_base = 0;
    int error_base = 0;
    if (!XFixesQueryExtension(display->display(), &event_base, &error_base))
        return fail("the X server has no XFixes extension");
    const Atom clipboard = XInternAtom(display->display(), "CLIPBOARD", False);
    XFixesSelectSelectionInput(display->display(), DefaultRootWindow(display->display()), clipboard,
        XFixesSetSelectionOwnerNotifyMask);
    // Once open returns the server has the request: a copy made from then on is reported.
    XSync(display->display(), False);
    return std::unique_ptr<ClipboardListener>(
        new X11ClipboardListener(config, std::move(*display), event_base));
}

X11ClipboardListener::X11ClipboardListener(
    const X11ClipboardConfig& config, XConnection connection, int event_base)
    : m_config(config)
    , m_connection(std::move(connection))
    , m_fixes_event_base(event_base)
{
}

namespace {

// An eventfd that a stop request writes to, so the wait needs no timeout to see the stop.
struct StopWake {
    StopWake()
        : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~StopWake()
    {
        if (fd >= 0) ::close(fd);
    }
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;
    int fd;
};

} // namespace

void X11ClipboardListener::run(const std::function<void()>& on_change, const async::StopFlag& stop)
{
    Display* display = m_connection.display();
    auto wake = std::make_shared<StopWake>();
    const auto registration = stop.on_stop([wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake->fd, &one, sizeof one);
    });
    while (!stop.stop_requested()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == m_fixes_event_base + XFixesSelectionNotify) on_change();
            if (stop.stop_requested()) return;
        }
        if (wake->fd < 0) {
            // No descriptor to be woken by: look at the flag now and then.
            wait_for_input(display, std::chrono::steady_clock::now() + m_config.listener_poll_interval);
            continue;
        }
        XFlush(display);
        if (XEventsQueued(display, QueuedAlready) > 0) continue;
        pollfd descriptors[2] = { { ConnectionNumber(display), POLLIN, 0 }, { wake->fd, POLLIN, 0 } };
        ::poll(descriptors, 2, -1);
    }
}

} // namespace velmora::platform::x11
