#pragma once
// Clipboard changes through a format listener on a message-only window. The window belongs to
// the thread that opened the listener, so that thread runs it.

#include "platform/win32/win32_clipboard.hpp"
#include "platform/win32/win32_message_window.hpp"

#include <memory>

namespace velmora::platform::win32 {

class Win32ClipboardListener final : public ClipboardListener {
public:
    static Result<std::unique_ptr<ClipboardListener>> open();
    ~Win32ClipboardListener() override;
    void run(const std::function<void()>& on_change, const async::StopFlag& stop) override;

private:
    explicit Win32ClipboardListener(MessageWindow window);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    MessageWindow m_window;
    // Notifications the window procedure counted; the loop hands them on outside of it, so no
    // handler runs inside a system callback.
    std::uint64_t m_pending = 0;
};

} // namespace velmora::platform::win32
