#pragma once
// The desktop shell: set-up in its order, the tray menu, keeping "main" alive until exit, the
// exit path, the shell's own commands and the bridge's way to the core. It makes no system call
// itself: everything goes through the host's parts and the ShellCore.

#include "base/environment.hpp"
#include "platform/autostart.hpp"
#include "platform/shell_host.hpp"
#include "shell/app_windows.hpp"
#include "shell/minimize_watcher.hpp"
#include "shell/pulse_overlay.hpp"
#include "shell/shell_core.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// The notices of a window whose page was lost: loaded again, or left as it is.
inline constexpr std::string_view page_reloaded_title = "Velmora window reloaded";
inline constexpr std::string_view page_reloaded_body
    = "The Velmora window stopped drawing and was loaded again.";
inline constexpr std::string_view page_lost_title = "Velmora window stopped";
inline constexpr std::string_view page_lost_body
    = "The Velmora window stopped drawing again. Exit Velmora from the tray and start it again.";

struct ShellOptions {
    // The process's command-line arguments, the program name excluded.
    std::vector<std::string> arguments;
    const Environment* environment = &process_environment();
    platform::Autostart* autostart = nullptr;
    // The clipboard pulse overlay; optional (its failure is logged and set-up goes on).
    std::function<Result<void>()> ensure_pulse_window;
    std::function<void()> on_edge_pulse_ready;
    // Opens the system's settings page for a capability.
    std::function<Result<void>(std::string_view capability_id)> open_capability_settings;
    // Starts the watcher that hides a minimised "main"; none in tests that drive it by hand.
    std::function<std::unique_ptr<MinimizeWatcher>(MinimizeWatcher::Check)> start_minimize_watcher;
};

class DesktopShell final : public ShellServices {
public:
    DesktopShell(platform::ShellHost& host, ShellCore& core, ShellOptions options);
    ~DesktopShell() override;

    // The host's handlers, bound to this shell.
    platform::ShellHandlers handlers();

    Result<void> setup_app();
    void handle_tray_menu_event(std::string_view item_id);
    platform::CloseDecision on_close_requested(std::string_view label);
    platform::CloseDecision on_exit_requested();
    void on_exited();
    void invoke(platform::BridgeCall call, platform::BridgeReply reply);
    // A later launch of the program asked this one to come to the front.
    void on_second_instance();
    // One pass of the minimise watcher, on the main thread; false once "main" is gone.
    bool hide_if_minimized();

    void emit_event(std::string event, std::string payload_json) override;
    void show_desktop_notification(std::string title, std::string body) override;
    void bring_main_window_to_front() override;
    void hide_main_window_to_tray() override;
    void open_approval_window() override;
    void close_approval_window() override;
    void request_show_pip_window(bool fullscreen) override;
    void request_close_pip_window() override;
    void request_clipboard_pulse(const model::ClipboardPulseEvent& pulse) override;
    void request_connection_pulse(const model::ConnectionPulseEvent& pulse) override;
    Result<bool> switch_pip_fullscreen() override;

private:
    void exit_from_tray();
    bool answer_shell_command(const platform::BridgeCall& call, const platform::BridgeReply& reply);
    void on_probe_report(std::string_view label, std::string_view report_json);
    void on_page_failed(std::string_view label, platform::PageRecovery recovery);

    // The newest payload of one event not yet handed to the pages; one post is queued while
    // it is set.
    struct PendingEvent {
        std::mutex mutex;
        std::optional<std::string> payload;
    };
    void post_latest(PendingEvent& pending, std::string event, std::string payload_json);
    void deliver_snapshot(std::string payload_json);

    platform::MainLoop& m_loop;
    platform::WindowHost& m_host;
    platform::Tray& m_tray;
    platform::Notifier& m_notifier;
    ShellCore& m_core;
    ShellOptions m_options;
    std::unique_ptr<MinimizeWatcher> m_minimize_watcher;
    std::shared_ptr<core::ProcessFlags> m_flags;
    PulseOverlay m_pulse;
    // Whether the close button's notice was shown in this run.
    bool m_told_close_hides = false;
    AppWindows m_windows;
    PendingEvent m_pending_snapshot;
    // Main thread only: the newest snapshot "main" missed while it was hidden.
    std::optional<std::string> m_snapshot_withheld_from_main;
    PendingEvent m_pending_video_frame;
    // The newest preview frame, for a remote view whose page loads after the frame came.
    PendingEvent m_latest_video_frame;
};

} // namespace velmora::shell
