#pragma once
// The firewall rule that lets the local network reach this program on Windows: the texts of the
// check, rule and launcher scripts, the helper command lines, the check's process handling,
// and the settings pages the permission page opens. All firewall work is done by scripts run by
// a hidden PowerShell started by its absolute path; the program calls no firewall interface.

#include "base/error.hpp"
#include "core/process_flags.hpp"
#include "model/platform.hpp"
#include "platform/hidden_process.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

inline constexpr std::string_view firewall_rule_display_name = "Velmora - Local network";
inline constexpr std::string_view no_permission_request_text
    = "This capability does not require a Windows permission request";
inline constexpr std::string_view no_linux_permission_request_text
    = "This capability does not require a Linux permission request";

// The answer to a capability that asks nothing of the system, naming that system.
std::string_view no_permission_request_text_for(model::Platform system);

// Every character PowerShell reads as a single quote (U+0027, U+2018 to U+201B) doubled, so the
// text stands inside a single-quoted literal as plain text.
std::string quote_powershell_literal(std::string_view text);
// UTF-16 code units, low byte first, surrogate pairs beyond the Basic Multilingual Plane.
std::vector<std::uint8_t> encode_utf16le(std::string_view text);
// The UTF-16LE bytes in standard padded Base64, as -EncodedCommand takes them.
std::string encode_powershell_command(std::string_view script);

// "Velmora-Access-" and the hex SHA-256 of the lower-cased path: one rule per installed copy.
std::string firewall_rule_name(std::string_view program_path);
std::string firewall_check_script(std::string_view program_path);
std::string firewall_rule_script(std::string_view program_path);
std::string firewall_launcher_script(std::string_view program_path);

// The helpers by absolute path under the system's own folders.
struct WindowsHelpers {
    std::string powershell;
    std::string explorer;
    std::string control;
};
WindowsHelpers windows_helpers(std::string_view system_directory, std::string_view windows_directory);

// powershell.exe -NoProfile -NonInteractive -EncodedCommand <script>.
platform::HiddenCommand powershell_command(std::string_view powershell_path, std::string_view script);

struct FirewallCheckConfig {
    std::chrono::milliseconds poll_interval { 100 };
    // A check still running after this many whole seconds is killed and counts as unknown.
    std::chrono::seconds limit { 12 };
};

using HiddenProcessStarter
    = std::function<Result<std::unique_ptr<platform::HiddenProcess>>(const platform::HiddenCommand&)>;

// Runs a verdict process to its end or the limit: exit code 0 allowed, 2 blocked, anything else,
// a start failure or the limit unknown. Never leaves the process running.
core::FirewallStatus run_verdict_process(const HiddenProcessStarter& start,
    const platform::HiddenCommand& command, FirewallCheckConfig config = {});

// Where the settings and the rule are opened: the Windows helpers, or nothing on a system whose
// firewall asks no consent of this program.
struct CapabilitySettings {
    // Empty where the system has no firewall rule of this program's own (Linux).
    std::optional<WindowsHelpers> helpers;
    std::string program_path;
    HiddenProcessStarter start = platform::start_hidden_process;
    // The system whose settings these are; it names itself in the answers.
    model::Platform system = model::Platform::Windows;
};

// Starts the elevated rule script through the launcher; succeeds once the launcher started.
Result<void> install_firewall_rule(const CapabilitySettings& settings);
// The body of request_capability: the notification settings, the rule, or the firewall's page
// of allowed programs; any other id is answered with no_permission_request_text_for the system.
Result<void> open_capability_settings(const CapabilitySettings& settings, std::string_view capability_id);

// The firewall check of this computer: on Windows the check script, elsewhere always allowed,
// since no firewall consent stands between this program and the local network.
core::FirewallStatus check_firewall_access(
    const CapabilitySettings& settings, FirewallCheckConfig config = {});

} // namespace velmora::shell
