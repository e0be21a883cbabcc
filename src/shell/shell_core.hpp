#pragma once
// Where the desktop shell meets the core. The shell drives start-up, the windows, the tray and
// the exit path; everything about groups, settings and networking is behind ShellCore, which
// the program's core implements. ShellServices is what the shell offers the core in return.

#include "base/error.hpp"
#include "core/process_flags.hpp"
#include "model/payload/events.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::shell {

// One command from a page: its name, its JSON object of arguments and the calling window.
struct CoreCommand {
    std::string name;
    std::string arguments_json;
    std::string window_label;
};

// The answer: a JSON text, or an error whose user text the page sees. Call it once, from any
// thread.
using CommandReply = std::function<void(Result<std::string> answer)>;

// The settings start-up reads.
struct StartupSettings {
    bool run_at_startup = false;
    bool launch_minimized = false;
};

class ShellServices {
public:
    virtual ~ShellServices() = default;
    // Any thread: sends the event with its JSON payload to every page, in emission order.
    virtual void emit_event(std::string event, std::string payload_json) = 0;
    // Any thread: a desktop notification; `body` is plain text. Failures are dropped.
    virtual void show_desktop_notification(std::string title, std::string body) = 0;
    // Any thread.
    virtual void bring_main_window_to_front() = 0;
    virtual void hide_main_window_to_tray() = 0;
    // Any thread: the approval card while permissions are complete, else "main" to the front.
    virtual void open_approval_window() { bring_main_window_to_front(); }
    virtual void close_approval_window() { }
    virtual void request_show_pip_window(bool) { }
    virtual void request_close_pip_window() { }
    virtual void request_clipboard_pulse(const model::ClipboardPulseEvent&) { }
    virtual void request_connection_pulse(const model::ConnectionPulseEvent&) { }
    // Main thread: flips the remote view's full screen; the new state.
    virtual Result<bool> switch_pip_fullscreen() { return fail("Remote view is not open"); }
};

// Runs `work` on the core's runtime after `delay` (zero: as soon as it can), never inline.
using RuntimeDelay = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

class ShellCore {
public:
    virtual ~ShellCore() = default;

    // Builds the core (loads the saved state, binds the sockets); blocks the main thread.
    // An error ends start-up.
    virtual Result<void> start(ShellServices& shell) = 0;
    // Starts networking and the permission monitor, then emits the first snapshot. An error
    // ends start-up.
    virtual Result<void> start_network() = 0;

    // The command dispatcher for every command the shell does not answer itself. Returns false
    // for a name it does not know (the page is then told the command was not found); otherwise
    // answers through `reply`, now or later from another thread.
    virtual bool dispatch(CoreCommand command, CommandReply reply) = 0;

    virtual StartupSettings startup_settings() const = 0;
    // Whether this start made the saved state (the program's first start for this user).
    virtual bool first_start() const { return false; }
    virtual bool permissions_complete() const = 0;
    // The permission monitor checks again on its next pass.
    virtual void request_permission_recheck() = 0;

    // The exiting flag: set on the main thread, read by the core's own threads, never cleared.
    virtual void set_exiting() = 0;
    virtual bool exiting() const = 0;

    virtual void stop_discovery() = 0;
    virtual void show_cursor() = 0;
    // Lets go of every key and button that other computers hold down on this one.
    virtual void release_remote_held_input() = 0;

    // The process-wide flags the shell's windows share with the core; null: the shell's own.
    virtual std::shared_ptr<core::ProcessFlags> process_flags() { return nullptr; }
    // Empty: the shell waits on threads of its own.
    virtual RuntimeDelay runtime_delay() { return {}; }

    // After the event loop has ended and before the shell's services go: ends the core's tasks
    // and threads, so nothing emits to a shell that is gone. A second call does nothing.
    virtual void shutdown() { }
};

} // namespace velmora::shell
