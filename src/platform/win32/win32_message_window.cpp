#include "platform/win32/win32_message_window.hpp"

#include "platform/win32/win32_text.hpp"

#include <utility>

namespace velmora::platform::win32 {

Result<MessageWindow> MessageWindow::create(const wchar_t* class_name, WNDPROC procedure)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    // A second registration of the same class fails harmlessly; creation below tells.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(last_win32_error("could not register a window class"));
    HWND window
        = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window == nullptr) return fail(last_win32_error("could not create a message window"));
    return MessageWindow(window);
}

MessageWindow::MessageWindow(MessageWindow&& other) noexcept
    : m_window(std::exchange(other.m_window, nullptr))
{
}

MessageWindow::~MessageWindow()
{
    if (m_window != nullptr) DestroyWindow(m_window);
}

} // namespace velmora::platform::win32
