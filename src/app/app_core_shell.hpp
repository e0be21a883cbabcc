#pragma once
// The desktop program's core: AppCore started on this computer's files, monitors and key store,
// driven by the desktop shell through its dispatcher.

#include "app/process.hpp"
#include "base/async/runtime.hpp"
#include "core/commands/command_dispatcher.hpp"
#include "input/capture/input_capture.hpp"
#include "shell/shell_core.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora::app {

class AppCoreShell final : public shell::ShellCore {
public:
    AppCoreShell();
    ~AppCoreShell() override;

    Result<void> start(shell::ShellServices& shell) override;
    Result<void> start_network() override;
    bool dispatch(shell::CoreCommand command, shell::CommandReply reply) override;
    shell::StartupSettings startup_settings() const override;
    bool first_start() const override { return m_first_start; }
    bool permissions_complete() const override;
    void request_permission_recheck() override;
    void set_exiting() override;
    bool exiting() const override;
    void stop_discovery() override;
    void show_cursor() override;
    void release_remote_held_input() override;
    void shutdown() override;
    std::shared_ptr<core::ProcessFlags> process_flags() override;
    shell::RuntimeDelay runtime_delay() override;

private:
    Result<void> start_monitor(const std::shared_ptr<core::AppCore>& core);

    async::Runtime m_runtime;
    std::shared_ptr<core::ProcessFlags> m_flags = std::make_shared<core::ProcessFlags>();
    // Started by the permission monitor's thread.
    std::mutex m_capture_mutex;
    std::optional<input::RunningCapture> m_capture;
    shell::ShellServices* m_shell = nullptr;
    std::unique_ptr<Process> m_process;
    std::shared_ptr<core::AppCore> m_core;
    std::unique_ptr<core::CommandDispatcher> m_dispatcher;
    // Only for an exit that comes before the core exists; afterwards the core's flag counts.
    std::atomic<bool> m_exiting_before_start { false };
    bool m_first_start = false;
};

} // namespace velmora::app
