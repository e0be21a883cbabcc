#pragma once
// Owner changes of CLIPBOARD through XFixes, on a connection of its own.

#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_event_wait.hpp"
#include "platform/linux/x11_transfer_window.hpp"

namespace velmora::platform::x11 {

class X11ClipboardListener final : public ClipboardListener {
public:
    static Result<std::unique_ptr<ClipboardListener>> open(const X11ClipboardConfig& config);
    void run(const std::function<void()>& on_change, const async::StopFlag& stop) override;

private:
    X11ClipboardListener(const X11ClipboardConfig& config, XConnection connection, int event_base);
    X11ClipboardConfig m_config;
    XConnection m_connection;
    int m_fixes_event_base = 0;
};

} // namespace velmora::platform::x11
