#include "app/services_shell_port.hpp"

#include "base/log.hpp"
#include "core/ports/inert_ports.hpp"
#include "model/payload/payload_json.hpp"

namespace velmora::app {

ServicesShellPort::ServicesShellPort(
    shell::ShellServices& shell, std::function<Result<void>(bool)> set_autostart)
    : m_shell(shell)
    , m_set_autostart(std::move(set_autostart))
{
}

void ServicesShellPort::emit_event(std::string_view event, std::string payload_json)
{
    m_shell.emit_event(std::string(event), std::move(payload_json));
}

void ServicesShellPort::show_desktop_notification(std::string_view title, std::string_view body)
{
    m_shell.show_desktop_notification(std::string(title), std::string(body));
}

void ServicesShellPort::open_approval_window()
{
    m_shell.open_approval_window();
}

void ServicesShellPort::close_approval_window()
{
    m_shell.close_approval_window();
}

void ServicesShellPort::bring_main_window_to_front()
{
    m_shell.bring_main_window_to_front();
}

void ServicesShellPort::hide_main_window_to_tray()
{
    m_shell.hide_main_window_to_tray();
}

void ServicesShellPort::request_show_pip_window(bool fullscreen)
{
    m_shell.request_show_pip_window(fullscreen);
}

void ServicesShellPort::request_close_pip_window()
{
    m_shell.request_close_pip_window();
}

void ServicesShellPort::request_connection_pulse(model::ConnectionPulseEvent pulse)
{
    m_shell.request_connection_pulse(pulse);
}

void ServicesShellPort::request_clipboard_pulse(model::ClipboardPulseEvent pulse)
{
    m_shell.request_clipboard_pulse(pulse);
}

Result<void> ServicesShellPort::set_autostart(bool enabled)
{
    return m_set_autostart(enabled);
}

void ServicesShellPort::on_edge_pulse_ready() { }

Result<void> ServicesShellPort::open_capability_settings(std::string_view)
{
    return fail(core::not_available_text);
}

Result<bool> ServicesShellPort::switch_pip_fullscreen()
{
    return m_shell.switch_pip_fullscreen();
}

} // namespace velmora::app
