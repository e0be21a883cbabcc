#include "app/app_core_shell.hpp"

#include "app/services_shell_port.hpp"
#include "app/x11_backends.hpp"
#include "base/async/timeout.hpp"
#include "base/environment.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/snapshot.hpp"
#include "core/video_leases.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop_paths.hpp"
#include "platform/memory_return.hpp"
#include "platform/open_file_limit.hpp"
#include "shell/autostart_guard.hpp"
#include "shell/firewall_rule.hpp"
#include "shell/permission_monitor.hpp"
#include "shell/shell_config.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace velmora::app {

namespace {

// The desktop program runs on this desktop's own backend only: without one there is no window
// to show either.
const BackendFactory desktop_backends[] = { { "X11", create_x11_backends } };

} // namespace

AppCoreShell::AppCoreShell() = default;

AppCoreShell::~AppCoreShell()
{
    shutdown();
    m_runtime.stop();
}

Result<void> AppCoreShell::start(shell::ShellServices& shell)
{
    m_shell = &shell;
    if (auto raised = platform::raise_open_file_limit(); !raised)
        VELMORA_WARN(log_targets::lib, "{}", raised.error().chain_text());
    platform::limit_allocator_caching();
    const Environment& environment = process_environment();
    auto backends = choose_backends(desktop_backends, BackendOptions {});
    if (!backends) return fail(std::move(backends.error()));

    // X11 has no permission to grant for capturing or injecting input and no firewall consent,
    // so permissions are complete from the start; the permission monitor confirms it.
    m_flags->set_permissions_complete(true);

    auto autostart = std::shared_ptr<platform::Autostart>(
        platform::make_system_autostart(shell::autostart_entry(platform::program_path())));
    auto set_autostart = shell::guarded_autostart(environment,
        [autostart](bool enabled) { return enabled ? autostart->enable() : autostart->disable(); });
    ProcessChoices choices;
    choices.shell = std::make_shared<ServicesShellPort>(shell, std::move(set_autostart));
    choices.flags = m_flags;
    auto process = Process::start(m_runtime, std::move(*backends), std::move(choices));
    if (!process) return fail(std::move(process.error()));
    m_process = std::move(*process);
    m_core = m_process->core();
    m_first_start = m_process->first_start();
    m_dispatcher = std::make_unique<core::CommandDispatcher>(m_core);
    if (m_exiting_before_start.load(std::memory_order_acquire)) m_core->request_exit();
    return {};
}

Result<void> AppCoreShell::start_network()
{
    if (!m_process) return {};
    return m_process->start_network(
        [this](const std::shared_ptr<core::AppCore>& core) { return start_monitor(core); });
}

Result<void> AppCoreShell::start_monitor(const std::shared_ptr<core::AppCore>& core)
{
    std::weak_ptr<core::AppCore> weak = core;
    shell::ShellServices* shell = m_shell;
    auto with_core = [weak](auto action) {
        return [weak, action] {
            if (auto core = weak.lock()) action(core);
        };
    };
    shell::PermissionMonitorActions actions;
    actions.check_firewall_access = [] { return shell::check_firewall_access(shell::CapabilitySettings {}); };
    actions.start_input_capture = [this, weak] {
        auto core = weak.lock();
        if (!core || !m_process) return;
        auto capture = m_process->start_input_capture();
        if (!capture) return;
        std::lock_guard lock(m_capture_mutex);
        m_capture = std::move(capture);
    };
    actions.start_clipboard_watcher = with_core([](const std::shared_ptr<core::AppCore>& core) {
        if (auto watching = core->ports().clipboard->start_watcher(); !watching)
            VELMORA_WARN(log_targets::lib, "the clipboard watcher could not start: {}", watching.error());
    });
    actions.release_remote_held_input = with_core(
        [](const std::shared_ptr<core::AppCore>& core) { core->ports().input->release_remote_held_input(); });
    actions.end_lease_for_missing_permissions = with_core([](const std::shared_ptr<core::AppCore>& core) {
        core::end_video_lease_task(*core, std::string(shell::permissions_required_text));
    });
    actions.close_approval_window = [shell] { shell->close_approval_window(); };
    actions.bring_main_window_to_front = [shell] { shell->bring_main_window_to_front(); };
    actions.hide_main_window_to_tray = [shell] { shell->hide_main_window_to_tray(); };
    actions.refresh_discovery = with_core(
        [](const std::shared_ptr<core::AppCore>& core) { core->ports().network->refresh_discovery(); });
    actions.emit_snapshot
        = with_core([](const std::shared_ptr<core::AppCore>& core) { core::emit_snapshot(*core); });
    // Set-up itself hides a "--minimized" main: permissions are complete before it asks.
    auto monitor = std::make_shared<shell::PermissionMonitor>(
        *m_flags, std::move(actions), false, real_monotonic_clock());
    return shell::start_permission_monitor(std::move(monitor), m_flags, [weak] {
        auto core = weak.lock();
        return !core || core->is_exiting();
    });
}

std::shared_ptr<core::ProcessFlags> AppCoreShell::process_flags()
{
    return m_flags;
}

shell::RuntimeDelay AppCoreShell::runtime_delay()
{
    return [executor = m_runtime.executor()](std::chrono::milliseconds delay, std::function<void()> work) {
        boost::asio::co_spawn(
            executor,
            [delay, work = std::move(work)]() -> async::Task<void> {
                if (delay.count() > 0) co_await async::sleep_for(delay);
                work();
            },
            boost::asio::detached);
    };
}

bool AppCoreShell::dispatch(shell::CoreCommand command, shell::CommandReply reply)
{
    if (!m_dispatcher) return false;
    core::CommandCall call;
    call.name = std::move(command.name);
    // Text that is not JSON reaches the dispatcher as null, which it answers with its
    // argument errors.
    call.arguments = nlohmann::json::parse(command.arguments_json, nullptr, false);
    if (call.arguments.is_discarded()) call.arguments = nullptr;
    call.window_label = std::move(command.window_label);
    return m_dispatcher->invoke_handler(
        std::move(call), [reply = std::move(reply)](core::CommandAnswer answer) {
            if (answer.ok)
                reply(std::move(answer.text));
            else
                reply(fail(std::move(answer.text)));
        });
}

shell::StartupSettings AppCoreShell::startup_settings() const
{
    if (!m_core) return {};
    const auto settings = core::effective_settings(*m_core);
    return { settings.runAtStartup, settings.launchMinimized };
}

bool AppCoreShell::permissions_complete() const
{
    return m_flags->permissions_complete();
}

void AppCoreShell::request_permission_recheck()
{
    m_flags->request_permission_recheck();
}

void AppCoreShell::set_exiting()
{
    m_exiting_before_start.store(true, std::memory_order_release);
    m_flags->stop_permission_monitor();
    if (m_core) m_core->request_exit();
}

bool AppCoreShell::exiting() const
{
    if (m_core) return m_core->is_exiting();
    return m_exiting_before_start.load(std::memory_order_acquire);
}

void AppCoreShell::stop_discovery()
{
    if (m_core) m_core->ports().network->stop_discovery();
}

void AppCoreShell::show_cursor()
{
    if (m_core) m_core->ports().input->show_cursor();
}

void AppCoreShell::release_remote_held_input()
{
    if (m_core) m_core->ports().input->release_remote_held_input();
}

void AppCoreShell::shutdown()
{
    m_flags->stop_permission_monitor();
    if (!m_core) return;
    m_process->shutdown();
    m_dispatcher.reset();
    m_core.reset();
}

} // namespace velmora::app
