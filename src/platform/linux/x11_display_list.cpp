#include "base/log.hpp"
#include "model/geometry.hpp"
#include "platform/linux/x11_monitor_id.hpp"
#include "platform/linux/x11_platform_connection.hpp"
#include "platform/linux/x11_screen.hpp"

#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora::platform::x11 {
namespace {

class X11DisplayList final : public DisplayList {
public:
    X11DisplayList(XConnection connection, int randr_event_base)
        : m_connection(std::move(connection))
        , m_randr_event_base(randr_event_base)
    {
        Display* display = m_connection.display();
        // A new RandR monitor sends only ConfigureNotify on the root; mode changes send both;
        // a monitor plugged in or out changes an output and its CRTC.
        XSelectInput(display, m_connection.root(), StructureNotifyMask);
        XRRSelectInput(display, m_connection.root(),
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        XWindowAttributes root {};
        XGetWindowAttributes(display, m_connection.root(), &root);
        m_desktop = { 0, 0, static_cast<std::uint32_t>(root.width), static_cast<std::uint32_t>(root.height) };
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    ~X11DisplayList() override
    {
        if (m_wake >= 0) ::close(m_wake);
    }
    X11DisplayList(const X11DisplayList&) = delete;
    X11DisplayList& operator=(const X11DisplayList&) = delete;

    // Kept from one change notice to the next: the injection worker reads them per pointer
    // move, and a listing costs a round trip and one more per monitor.
    Result<std::vector<MonitorInfo>> monitors() override
    {
        std::lock_guard lock(m_mutex);
        if (m_connection.lost()) return fail("the connection to the X server was lost");
        take_events();
        if (m_monitors && m_monitors_at == m_changes) return *m_monitors;
        auto listed = list_monitors();
        if (listed) {
            m_monitors = *listed;
            // A change that came during the listing was read into the queue: the next call
            // lists again.
            m_monitors_at = m_changes;
        }
        return listed;
    }

    model::PixelRect desktop_rect() override
    {
        std::lock_guard lock(m_mutex);
        take_events();
        return m_desktop;
    }

    bool notices_changes() const override { return m_wake >= 0; }

    bool wait_for_change(std::chrono::milliseconds limit) override
    {
        if (m_wake < 0) return false;
        int descriptor = -1;
        {
            std::lock_guard lock(m_mutex);
            if (take_change_notice()) return true;
            if (m_connection.lost()) return false;
            descriptor = m_connection.file_descriptor();
        }
        // The X connection's descriptor turns readable when the server sends anything; the
        // lock is not held meanwhile, so desktop_rect() answers during the wait.
        pollfd descriptors[2] = { { descriptor, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        const int ready = ::poll(descriptors, 2, static_cast<int>(std::max<long long>(limit.count(), 0)));
        if (ready > 0 && (descriptors[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(m_wake, &count, sizeof count);
            return false;
        }
        std::lock_guard lock(m_mutex);
        return take_change_notice();
    }

    void wake() override
    {
        if (m_wake < 0) return;
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

private:
    // Under m_mutex.
    Result<std::vector<MonitorInfo>> list_monitors()
    {
        Display* display = m_connection.display();
        int count = 0;
        XRRMonitorInfo* listed = XRRGetMonitors(display, m_connection.root(), True, &count);
        std::vector<MonitorInfo> result;
        for (int index = 0; listed != nullptr && index < count; ++index) {
            const XRRMonitorInfo& monitor = listed[index];
            char* atom_name = monitor.name != None ? XGetAtomName(display, monitor.name) : nullptr;
            std::string name = atom_name != nullptr ? atom_name : "";
            if (atom_name != nullptr) XFree(atom_name);
            std::string id = monitor_id(display, monitor, index);
            result.push_back({ std::move(id), std::move(name),
                { monitor.x, monitor.y, static_cast<std::uint32_t>(std::max(monitor.width, 0)),
                    static_cast<std::uint32_t>(std::max(monitor.height, 0)) },
                monitor.primary != 0 });
        }
        if (listed != nullptr) XRRFreeMonitors(listed);
        for (const XErrorRecord& error : m_connection.take_errors())
            return fail_format("the monitors could not be listed: {}", m_connection.describe(error));
        return result;
    }

    // Reads what the server sent; under m_mutex.
    void take_events()
    {
        Display* display = m_connection.display();
        while (!m_connection.lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == m_connection.root()) {
                m_desktop.width = static_cast<std::uint32_t>(event.xconfigure.width);
                m_desktop.height = static_cast<std::uint32_t>(event.xconfigure.height);
                ++m_changes;
            } else if (event.type == m_randr_event_base + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&event);
                const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
                m_desktop.width = static_cast<std::uint32_t>(change.width);
                m_desktop.height = static_cast<std::uint32_t>(change.height);
                ++m_changes;
            } else if (event.type == m_randr_event_base + RRNotify) {
                ++m_changes;
            }
        }
    }

    // Whether a change came since the last notice taken; under m_mutex.
    bool take_change_notice()
    {
        take_events();
        if (m_changes == m_changes_noticed) return false;
        m_changes_noticed = m_changes;
        return true;
    }

    std::mutex m_mutex;
    XConnection m_connection;
    int m_randr_event_base;
    model::PixelRect m_desktop;
    std::uint64_t m_changes = 0;
    std::uint64_t m_changes_noticed = 0;
    // The last listing and the count of changes it saw.
    std::optional<std::vector<MonitorInfo>> m_monitors;
    std::uint64_t m_monitors_at = 0;
    // Ends a wait at once: the exit.
    int m_wake = -1;
};

class X11PointerLocator final : public PointerLocator {
public:
    explicit X11PointerLocator(XConnection connection)
        : m_connection(std::move(connection))
    {
    }

    Result<model::PixelPoint> pointer_position() override
    {
        std::lock_guard lock(m_mutex);
        if (m_connection.lost()) return fail("the connection to the X server was lost");
        ::Window root = 0, child = 0;
        int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(m_connection.display(), m_connection.root(), &root, &child, &root_x, &root_y,
                &window_x, &window_y, &mask))
            return fail("the pointer is on another screen");
        return model::PixelPoint { root_x, root_y };
    }

private:
    std::mutex m_mutex;
    XConnection m_connection;
};

} // namespace

Result<std::unique_ptr<DisplayList>> make_x11_display_list(std::string_view display_name)
{
    auto connection = XConnection::open(display_name);
    if (!connection) return fail_format("no X server answers at \"{}\"", display_name);
    const RandrSupport randr = randr_support(connection->display());
    if (!randr.monitors) return fail("the X server lacks RandR 1.5");
    return std::make_unique<X11DisplayList>(std::move(*connection), randr.event_base);
}

Result<std::unique_ptr<PointerLocator>> make_x11_pointer_locator(std::string_view display_name)
{
    auto connection = XConnection::open(display_name);
    if (!connection) return fail_format("no X server answers at \"{}\"", display_name);
    return std::make_unique<X11PointerLocator>(std::move(*connection));
}

} // namespace velmora::platform::x11

namespace velmora::platform {

Result<std::unique_ptr<DisplayList>> make_system_display_list()
{
    return x11::make_x11_display_list();
}

} // namespace velmora::platform
