#pragma once
// Connections and windows of our own for the clipboard and the capture.

#include "base/error.hpp"
#include "platform/linux/x11_platform_connection.hpp"

#include <string>

namespace velmora::platform::x11 {

// XConnection::open as a result: "could not open the X display" when no server answers.
Result<XConnection> open_x_connection(const std::string& display_name);

// A window of our own, destroyed with the handle.
class WindowHandle {
public:
    WindowHandle() = default;
    WindowHandle(Display* display, Window window)
        : m_display(display)
        , m_window(window)
    {
    }
    WindowHandle(WindowHandle&& other) noexcept;
    WindowHandle& operator=(WindowHandle&& other) noexcept;
    ~WindowHandle();
    Window get() const { return m_window; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// An unmapped 1x1 window that receives property changes, for selection transfers.
WindowHandle create_transfer_window(Display* display);

} // namespace velmora::platform::x11
