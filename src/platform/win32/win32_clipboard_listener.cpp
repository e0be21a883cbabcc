#include "platform/win32/win32_clipboard_listener.hpp"

#include "platform/win32/win32_text.hpp"

namespace velmora::platform::win32 {

namespace {

constexpr const wchar_t* listener_class = L"VelmoraClipboardListener";

} // namespace

Result<std::unique_ptr<ClipboardListener>> Win32ClipboardListener::open()
{
    auto window = MessageWindow::create(listener_class, &Win32ClipboardListener::procedure);
    if (!window) return fail(std::move(window.error()).context("could not make the clipboard listener"));
    std::unique_ptr<Win32ClipboardListener> listener(new Win32ClipboardListener(std::move(*window)));
    SetWindowLongPtrW(listener->m_window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(listener.get()));
    if (!AddClipboardFormatListener(listener->m_window.get()))
        return fail(last_win32_error("could not listen for clipboard changes"));
    return std::unique_ptr<ClipboardListener>(std::move(listener));
}

Win32ClipboardListener::Win32ClipboardListener(MessageWindow window)
    : m_window(std::move(window))
{
}

Win32ClipboardListener::~Win32ClipboardListener()
{
    RemoveClipboardFormatListener(m_window.get());
    SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, 0);
}

LRESULT CALLBACK Win32ClipboardListener::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_CLIPBOARDUPDATE) {
        auto* listener = reinterpret_cast<Win32ClipboardListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (listener != nullptr) ++listener->m_pending;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32ClipboardListener::run(const std::function<void()>& on_change, const async::StopFlag& stop)
{
    // The stop arrives from another thread: a posted message wakes the wait below.
    const HWND window = m_window.get();
    auto registration = stop.on_stop([window] { PostMessageW(window, WM_NULL, 0, 0); });
    while (!stop.stop_requested()) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        // Sent notifications reach the procedure inside this call; posted ones are dispatched.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        while (m_pending > 0 && !stop.stop_requested()) {
            --m_pending;
            on_change();
        }
    }
}

} // namespace velmora::platform::win32
