#include "shell/run.hpp"

#include "base/log.hpp"
#include "base/version.hpp"
#include "platform/desktop_paths.hpp"
#include "platform/single_instance.hpp"
#include "shell/assets/window_icon.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/firewall_rule.hpp"
#include "shell/shell_config.hpp"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace velmora::shell {
namespace {

// Carries a later launch's activation from the instance guard's thread to the shell, which
// exists only later; an activation that comes before is kept and delivered when it does.
class ActivationRelay {
public:
    void activate()
    {
        std::lock_guard lock(m_mutex);
        if (m_target)
            m_target();
        else
            m_pending = true;
    }
    void connect(std::function<void()> target)
    {
        std::lock_guard lock(m_mutex);
        m_target = std::move(target);
        if (m_target && std::exchange(m_pending, false)) m_target();
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_target;
    bool m_pending = false;
};

void report_fatal(const std::string& text)
{
    VELMORA_ERROR(log_targets::lib, "{}", text);
    std::fprintf(stderr, "Velmora could not start: %s\n", text.c_str());
}

#ifdef VELMORA_TEST_HOOKS
std::optional<std::string> page_probe_script()
{
    const auto path = process_environment().get("VELMORA_TEST_PAGE_PROBE");
    if (!path || path->empty()) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
#else
std::optional<std::string> page_probe_script()
{
    return std::nullopt;
}
#endif

} // namespace

int run(ShellCore& core, std::vector<std::string> arguments, const ShellHostFactory& make_host)
{
    if (auto installed = install_logger(); !installed) {
        std::fprintf(stderr, "Velmora could not start logging: %s\n", installed.error().chain_text().c_str());
        return 1;
    }
    VELMORA_INFO(log_targets::lib, "{} {} starting", product_name, product_version);

    // Before anything reads the saved state or binds a socket: a second launch must learn it is
    // the second before it touches either.
    auto private_runtime_directory = platform::runtime_directory();
    if (!private_runtime_directory) {
        report_fatal(private_runtime_directory.error().chain_text());
        return 1;
    }
    const std::string runtime_directory = *private_runtime_directory;
    ActivationRelay activation;
    std::unique_ptr<platform::InstanceGuard> instance_guard;
    auto claim = platform::claim_single_instance(runtime_directory, [&activation] { activation.activate(); });
    if (!claim) {
        VELMORA_WARN(log_targets::lib, "could not check for a running Velmora: {}", claim.error());
    } else if (std::holds_alternative<platform::ActivatedOtherInstance>(*claim)) {
        VELMORA_INFO(log_targets::lib, "Velmora is already running; it was brought to the front");
        return 0;
    } else {
        instance_guard = std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*claim));
    }

    platform::ShellHostConfig config;
    config.application_id = std::string(product_identifier);
    config.assets = embedded_asset_lookup();
    config.content_security_policy = std::string(content_security_policy);
    config.runtime_directory = runtime_directory;
    config.window_icon_png = window_icon_png();
    config.startup_windows = { main_window_attributes() };
#ifndef NDEBUG
    config.developer_tools = true;
#endif
    config.page_probe = page_probe_script();
    auto host = make_host(std::move(config));
    if (!host) {
        report_fatal(Error::wrap("error while building Velmora", std::move(host.error())).chain_text());
        return 1;
    }

    auto autostart = platform::make_system_autostart(autostart_entry(platform::program_path()));
    ShellOptions options;
    options.arguments = std::move(arguments);
    options.autostart = autostart.get();
    // No firewall consent on this system: only "network" succeeds, as a no-op.
    options.open_capability_settings = [](std::string_view capability_id) {
        return open_capability_settings(
            CapabilitySettings { .system = model::this_platform() }, capability_id);
    };
    platform::ShellHost& shell_host = **host;
    // A host that reports minimising needs no watcher waking the loop every 75 ms.
    if (!shell_host.windows().reports_minimize())
        options.start_minimize_watcher = [&shell_host](MinimizeWatcher::Check check) {
            return start_minimize_watcher(shell_host.loop(), std::move(check));
        };
    DesktopShell shell(shell_host, core, std::move(options));
    activation.connect(
        [&shell_host, &shell] { shell_host.loop().post([&shell] { shell.on_second_instance(); }); });
    const int exit_code = shell_host.run(shell.handlers());
    activation.connect(nullptr);
    core.shutdown();
    VELMORA_INFO(log_targets::lib, "{} exits with code {}", product_name, exit_code);
    return exit_code;
}

} // namespace velmora::shell
