#include "platform/linux/x11_transfer_window.hpp"

#include <utility>

namespace velmora::platform::x11 {

Result<XConnection> open_x_connection(const std::string& display_name)
{
    auto connection = XConnection::open(display_name);
    if (!connection) return fail("could not open the X display");
    return std::move(*connection);
}

WindowHandle::WindowHandle(WindowHandle&& other) noexcept
    : m_display(std::exchange(other.m_display, nullptr))
    , m_window(std::exchange(other.m_window, 0))
{
}

WindowHandle& WindowHandle::operator=(WindowHandle&& other) noexcept
{
    if (this != &other) {
        if (m_display != nullptr && m_window != 0) XDestroyWindow(m_display, m_window);
        m_display = std::exchange(other.m_display, nullptr);
        m_window = std::exchange(other.m_window, 0);
    }
    return *this;
}

WindowHandle::~WindowHandle()
{
    if (m_display != nullptr && m_window != 0) XDestroyWindow(m_display, m_window);
}

WindowHandle create_transfer_window(Display* display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    return WindowHandle(display, window);
}

} // namespace velmora::platform::x11
