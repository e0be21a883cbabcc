#pragma once
// What the core asks of the application shell: events to the front end, windows,
// notifications and launch at login, and the bodies of the shell's own commands. Window work
// is posted to the main thread by the implementation; no call here waits for the window.

#include "base/error.hpp"
#include "model/payload/events.hpp"
#include "model/payload/payload_json.hpp"

#include <string>
#include <string_view>

namespace velmora::core {

class ShellPort {
public:
    virtual ~ShellPort() = default;

    // An event with its compact JSON payload to every window. Failures are dropped.
    virtual void emit_event(std::string_view event, std::string payload_json) = 0;
    virtual void show_desktop_notification(std::string_view title, std::string_view body) = 0;

    // The approval window while permissions are complete, else "main" to the front.
    virtual void open_approval_window() = 0;
    virtual void close_approval_window() = 0;
    virtual void bring_main_window_to_front() = 0;
    virtual void hide_main_window_to_tray() = 0;
    virtual void request_show_pip_window(bool fullscreen) = 0;
    virtual void request_close_pip_window() = 0;
    virtual void request_connection_pulse(model::ConnectionPulseEvent pulse) = 0;
    // The edge pulse toward the member whose clipboard was just applied. Without an overlay
    // window of its own a shell hands the pages the event alone.
    virtual void request_clipboard_pulse(model::ClipboardPulseEvent pulse)
    {
        emit_event(model::clipboard_pulse_event, model::clipboard_pulse_json(pulse));
    }
    // Launch at login with "--minimized", on or off.
    virtual Result<void> set_autostart(bool enabled) = 0;

    // Bodies of shell commands.
    virtual void on_edge_pulse_ready() = 0;
    virtual Result<void> open_capability_settings(std::string_view capability_id) = 0;
    // Flips the remote-view window's full-screen state; the new state, or "Remote view is not
    // open".
    virtual Result<bool> switch_pip_fullscreen() = 0;
};

} // namespace velmora::core
