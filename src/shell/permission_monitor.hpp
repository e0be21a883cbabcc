#pragma once
// The permission monitor decides whether this computer grants what sharing needs (the firewall
// lets the local network reach the program), publishes the answer in the process-wide flags,
// starts input capture and the clipboard watcher the first time the answer is yes, and withdraws
// what needs the permissions when they are lost. Only a firewall check can change the answer, so
// between checks it sleeps until the next one is due or a recheck is asked for.

#include "base/clock.hpp"
#include "base/error.hpp"
#include "core/process_flags.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::shell {

struct PermissionMonitorConfig {
    // Rate of firewall checks unless a recheck is asked for: the check starts a process.
    std::chrono::seconds check_interval_complete { 30 };
    std::chrono::seconds check_interval_incomplete { 5 };
};

// What a pass drives. Every member may be empty (nothing to do for it).
struct PermissionMonitorActions {
    std::function<core::FirewallStatus()> check_firewall_access;
    std::function<void()> start_input_capture;
    std::function<void()> start_clipboard_watcher;
    std::function<void()> release_remote_held_input;
    // Ends the current remote view with "System permissions are required"; does not wait.
    std::function<void()> end_lease_for_missing_permissions;
    std::function<void()> close_approval_window;
    std::function<void()> bring_main_window_to_front;
    std::function<void()> hide_main_window_to_tray;
    std::function<void()> refresh_discovery;
    std::function<void()> emit_snapshot;
};

inline constexpr std::string_view permissions_required_text = "System permissions are required";

// Network is the one capability that can be missing: ready when the firewall allows, or when
// the latest check could not decide and the last decided one allowed.
bool permissions_ready(core::FirewallStatus status, bool last_definitive_allowed);

class PermissionMonitor {
public:
    PermissionMonitor(core::ProcessFlags& flags, PermissionMonitorActions actions, bool started_minimized,
        const MonotonicClock& clock, PermissionMonitorConfig config = {});

    // One pass, without the sleep that follows it.
    void run_pass();
    // How long until the next firewall check is due; zero when it is due now.
    std::chrono::steady_clock::duration until_next_check() const;
    const PermissionMonitorConfig& config() const { return m_config; }

private:
    bool check_due();
    std::chrono::seconds check_interval() const;

    core::ProcessFlags& m_flags;
    PermissionMonitorActions m_actions;
    bool m_started_minimized;
    const MonotonicClock& m_clock;
    PermissionMonitorConfig m_config;
    std::optional<MonotonicClock::time_point> m_last_check;
    bool m_first_pass = true;
    bool m_capture_started = false;
};

// Starts the detached thread "velmora-permissions": a pass, then a sleep on `flags` until the
// next check is due or a recheck is asked for, until `exiting` answers true after a pass or
// the flags stop the monitor. The thread keeps `flags` alive. Fails when the thread cannot be
// created.
[[nodiscard]] Result<void> start_permission_monitor(std::shared_ptr<PermissionMonitor> monitor,
    std::shared_ptr<core::ProcessFlags> flags, std::function<bool()> exiting);

} // namespace velmora::shell
