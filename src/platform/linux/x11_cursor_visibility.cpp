#include "platform/linux/x11_platform_connection.hpp"
#include "platform/linux/x11_screen.hpp"

#include <X11/extensions/Xfixes.h>
#include <mutex>

namespace velmora::platform::x11 {
namespace {

// XFixes counts hides per client and refuses a show without a hide (BadMatch), so this keeps
// at most one hide outstanding. A hide also ends when the connection closes, which is why the
// connection lives as long as this object.
class X11CursorVisibility final : public CursorVisibility {
public:
    explicit X11CursorVisibility(XConnection connection)
        : m_connection(std::move(connection))
    {
    }

    Result<void> set_cursor_state(CursorState state) override
    {
        std::lock_guard lock(m_mutex);
        if (state == m_state) return {};
        if (m_connection.lost()) return fail("the connection to the X server was lost");
        Display* display = m_connection.display();
        if (state == CursorState::Hidden)
            XFixesHideCursor(display, m_connection.root());
        else
            XFixesShowCursor(display, m_connection.root());
        for (const XErrorRecord& error : m_connection.sync_and_take_errors())
            return fail_format("the cursor could not be {}: {}",
                state == CursorState::Hidden ? "hidden" : "shown", m_connection.describe(error));
        if (m_connection.lost()) return fail("the connection to the X server was lost");
        m_state = state;
        return {};
    }

    CursorState cursor_state() const override
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    XConnection m_connection;
    CursorState m_state = CursorState::Visible;
};

} // namespace

Result<std::unique_ptr<CursorVisibility>> make_x11_cursor_visibility(std::string_view display_name)
{
    auto connection = XConnection::open(display_name);
    if (!connection) return fail_format("no X server answers at \"{}\"", display_name);
    int event_base = 0, error_base = 0, major = 4, minor = 0;
    if (!XFixesQueryExtension(connection->display(), &event_base, &error_base)
        || !XFixesQueryVersion(connection->display(), &major, &minor) || major < 4)
        return fail("the X server lacks XFixes 4");
    return std::make_unique<X11CursorVisibility>(std::move(*connection));
}

} // namespace velmora::platform::x11
