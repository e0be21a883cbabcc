#pragma once
// A message-only window: no screen presence, only a queue on the thread that made it.

#include "base/error.hpp"

#include <string>
#include <windows.h>

namespace velmora::platform::win32 {

class MessageWindow {
public:
    // `class_name` is registered once per process with `procedure`. The window belongs to the
    // calling thread: only that thread may pump its messages and destroy it.
    static Result<MessageWindow> create(const wchar_t* class_name, WNDPROC procedure);
    MessageWindow(MessageWindow&& other) noexcept;
    MessageWindow& operator=(MessageWindow&&) = delete;
    ~MessageWindow();

    HWND get() const { return m_window; }

private:
    explicit MessageWindow(HWND window)
        : m_window(window)
    {
    }
    HWND m_window = nullptr;
};

} // namespace velmora::platform::win32
