#pragma once
// The core's way to the desktop shell: events, notifications and the main window through the
// shell's services.

#include "core/ports/shell_port.hpp"
#include "shell/shell_core.hpp"

#include <functional>

namespace velmora::app {

class ServicesShellPort final : public core::ShellPort {
public:
    // `set_autostart` turns launch at login on or off; the shell must outlive the port.
    ServicesShellPort(shell::ShellServices& shell, std::function<Result<void>(bool)> set_autostart);

    void emit_event(std::string_view event, std::string payload_json) override;
    void show_desktop_notification(std::string_view title, std::string_view body) override;
    void open_approval_window() override;
    void close_approval_window() override;
    void bring_main_window_to_front() override;
    void hide_main_window_to_tray() override;
    void request_show_pip_window(bool fullscreen) override;
    void request_close_pip_window() override;
    void request_connection_pulse(model::ConnectionPulseEvent pulse) override;
    void request_clipboard_pulse(model::ClipboardPulseEvent pulse) override;
    Result<void> set_autostart(bool enabled) override;
    void on_edge_pulse_ready() override;
    Result<void> open_capability_settings(std::string_view capability_id) override;
    Result<bool> switch_pip_fullscreen() override;

private:
    shell::ShellServices& m_shell;
    std::function<Result<void>(bool)> m_set_autostart;
};

} // namespace velmora::app
