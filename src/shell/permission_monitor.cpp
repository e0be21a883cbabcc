#include "shell/permission_monitor.hpp"

#include "base/async/program_thread.hpp"
#include "base/log.hpp"

namespace velmora::shell {
namespace {

void call(const std::function<void()>& action)
{
    if (action) action();
}

} // namespace

bool permissions_ready(core::FirewallStatus status, bool last_definitive_allowed)
{
    return status == core::FirewallStatus::Allowed
        || (status == core::FirewallStatus::Unknown && last_definitive_allowed);
}

PermissionMonitor::PermissionMonitor(core::ProcessFlags& flags, PermissionMonitorActions actions,
    bool started_minimized, const MonotonicClock& clock, PermissionMonitorConfig config)
    : m_flags(flags)
    , m_actions(std::move(actions))
    , m_started_minimized(started_minimized)
    , m_clock(clock)
    , m_config(config)
{
}

std::chrono::seconds PermissionMonitor::check_interval() const
{
    return m_flags.permissions_complete() ? m_config.check_interval_complete
                                          : m_config.check_interval_incomplete;
}

bool PermissionMonitor::check_due()
{
    if (m_flags.take_permission_recheck() || m_first_pass || !m_last_check) return true;
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - *m_last_check);
    return since >= check_interval();
}

std::chrono::steady_clock::duration PermissionMonitor::until_next_check() const
{
    if (m_first_pass || !m_last_check) return std::chrono::steady_clock::duration::zero();
    // Whole seconds count, as in check_due: the check is due once the last one is that old.
    const auto due = *m_last_check + check_interval();
    const auto now = m_clock.now();
    return due > now ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(due - now)
                     : std::chrono::steady_clock::duration::zero();
}

void PermissionMonitor::run_pass()
{
    if (check_due()) {
        const auto status = m_actions.check_firewall_access ? m_actions.check_firewall_access()
                                                            : core::FirewallStatus::Unknown;
        m_flags.set_firewall_status(status);
        if (status == core::FirewallStatus::Allowed || status == core::FirewallStatus::Blocked)
            m_flags.set_firewall_last_definitive(status);
        m_last_check = m_clock.now();
    }
    const auto status = m_flags.firewall_status();
    const bool now_ready
        = permissions_ready(status, m_flags.firewall_last_definitive() == core::FirewallStatus::Allowed);
    const bool was_ready = m_flags.exchange_permissions_complete(now_ready);
    const bool changed = now_ready != was_ready;
    if (changed || m_first_pass)
        VELMORA_INFO(log_targets::permissions,
            "System permissions: ready={}, capture=true, control=true, screen=true, network={}", now_ready,
            static_cast<int>(status));
    if (now_ready && !m_capture_started) {
        call(m_actions.start_input_capture);
        call(m_actions.start_clipboard_watcher);
        m_capture_started = true;
    }
    if (m_first_pass && now_ready && m_started_minimized) call(m_actions.hide_main_window_to_tray);
    if (changed) {
        if (!now_ready) {
            call(m_actions.release_remote_held_input);
            call(m_actions.end_lease_for_missing_permissions);
            call(m_actions.close_approval_window);
            call(m_actions.bring_main_window_to_front);
        }
        call(m_actions.refresh_discovery);
        call(m_actions.emit_snapshot);
    }
    m_first_pass = false;
}

Result<void> start_permission_monitor(std::shared_ptr<PermissionMonitor> monitor,
    std::shared_ptr<core::ProcessFlags> flags, std::function<bool()> exiting)
{
    VELMORA_TRY_ASSIGN(auto thread,
        async::ProgramThread::start("permissions",
            [monitor = std::move(monitor), flags = std::move(flags), exiting = std::move(exiting)] {
                while (!exiting() && !flags->permission_monitor_stopped()) {
                    monitor->run_pass();
                    if (exiting()) break;
                    flags->wait_for_permission_recheck(monitor->until_next_check());
                }
            }));
    thread.detach();
    return {};
}

} // namespace velmora::shell
