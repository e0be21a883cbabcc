#include "platform/linux/x11_monitor_id.hpp"
#include "platform/linux/x11_platform_connection.hpp"
#include "platform/linux/x11_screen.hpp"

#include <X11/Xatom.h>
#include <algorithm>
#include <mutex>

namespace velmora::platform::x11 {
namespace {

// An EDID block is 128 bytes; extensions add more, which the DDC side never compares.
constexpr long edid_longs_to_read = 128 / 4;

class X11MonitorConnections final : public MonitorConnections {
public:
    explicit X11MonitorConnections(XConnection connection)
        : m_connection(std::move(connection))
    {
    }

    Result<std::vector<MonitorConnection>> connections(std::string_view wanted_id) override
    {
        std::lock_guard lock(m_mutex);
        if (m_connection.lost()) return fail("the connection to the X server was lost");
        Display* display = m_connection.display();
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, m_connection.root(), True, &count);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, m_connection.root());
        const Atom edid_atom = XInternAtom(display, "EDID", True);
        std::vector<MonitorConnection> result;
        for (int index = 0; monitors != nullptr && index < count; ++index) {
            if (monitor_id(display, monitors[index], index) != wanted_id) continue;
            for (int output = 0; output < monitors[index].noutput; ++output)
                result.push_back(
                    describe_output(display, resources, edid_atom, monitors[index].outputs[output]));
            break;
        }
        if (resources != nullptr) XRRFreeScreenResources(resources);
        if (monitors != nullptr) XRRFreeMonitors(monitors);
        for (const XErrorRecord& error : m_connection.sync_and_take_errors())
            return fail_format("the monitor's outputs could not be read: {}", m_connection.describe(error));
        return result;
    }

private:
    static MonitorConnection describe_output(
        Display* display, XRRScreenResources* resources, Atom edid_atom, RROutput output)
    {
        MonitorConnection connection;
        if (resources != nullptr) {
            if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, output)) {
                connection.connector.assign(info->name, static_cast<std::size_t>(std::max(info->nameLen, 0)));
                XRRFreeOutputInfo(info);
            }
        }
        if (edid_atom == None) return connection;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, bytes_after = 0;
        unsigned char* data = nullptr;
        const int status = XRRGetOutputProperty(display, output, edid_atom, 0, edid_longs_to_read, False,
            False, AnyPropertyType, &type, &format, &items, &bytes_after, &data);
        if (status == Success && type == XA_INTEGER && format == 8 && data != nullptr)
            connection.edid.assign(data, data + items);
        if (data != nullptr) XFree(data);
        return connection;
    }

    std::mutex m_mutex;
    XConnection m_connection;
};

} // namespace

Result<std::unique_ptr<MonitorConnections>> make_x11_monitor_connections(std::string_view display_name)
{
    auto connection = XConnection::open(display_name);
    if (!connection) return fail_format("no X server answers at \"{}\"", display_name);
    const RandrSupport randr = randr_support(connection->display());
    if (!randr.monitors) return fail("the X server lacks RandR 1.5");
    return std::make_unique<X11MonitorConnections>(std::move(*connection));
}

} // namespace velmora::platform::x11
