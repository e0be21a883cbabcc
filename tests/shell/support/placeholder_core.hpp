#pragma once
// A shell core for the shell's tests, with no group behind it: it answers the snapshot with one that
// holds only this computer and every other command with a sentence saying it is not available.

#include "shell/shell_core.hpp"

#include <atomic>
#include <string>

namespace velmora::shell {

class PlaceholderCore final : public ShellCore {
public:
    explicit PlaceholderCore(std::string device_name);

    Result<void> start(ShellServices& shell) override;
    Result<void> start_network() override;
    bool dispatch(CoreCommand command, CommandReply reply) override;
    StartupSettings startup_settings() const override { return {}; }
    bool permissions_complete() const override { return true; }
    void request_permission_recheck() override { }
    void set_exiting() override { m_exiting.store(true, std::memory_order_release); }
    bool exiting() const override { return m_exiting.load(std::memory_order_acquire); }
    void stop_discovery() override { }
    void show_cursor() override { }
    void release_remote_held_input() override { }

    std::string snapshot_json() const;

private:
    std::string m_device_name;
    ShellServices* m_shell = nullptr;
    // Written on the main thread, read by other threads.
    std::atomic<bool> m_exiting { false };
};

} // namespace velmora::shell
