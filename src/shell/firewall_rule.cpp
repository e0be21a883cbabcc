#include "shell/firewall_rule.hpp"

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/lower_case.hpp"
#include "base/utf8.hpp"

#include <array>
#include <openssl/evp.h>
#include <thread>

namespace velmora::shell {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr std::string_view check_script_template = R"PS($program = '{program}'
$ErrorActionPreference = 'Stop'
try {
  $profiles = @(Get-NetFirewallProfile -PolicyStore ActiveStore)
  $enabledProfiles = @($profiles | Where-Object { $_.Enabled -eq 'True' })
  if ($enabledProfiles.Count -eq 0) { exit 0 }
  if (@($enabledProfiles | Where-Object { $_.AllowInboundRules -eq 'False' }).Count -gt 0) { exit 2 }
  $rules = @(Get-NetFirewallApplicationFilter -PolicyStore ActiveStore | Where-Object {
    $_.Program -and [string]::Equals($_.Program, $program, [StringComparison]::OrdinalIgnoreCase)
  } | Get-NetFirewallRule | Where-Object { $_.Enabled -eq 'True' })
  # Explicit blocks take precedence over allow rules. Leave their removal to the user/admin.
  if (@($rules | Where-Object { $_.Action -eq 'Block' }).Count -gt 0) { exit 2 }
  $covered = @{}
  foreach ($rule in $rules) {
    if ($rule.Direction -ne 'Inbound' -or $rule.Action -ne 'Allow') { continue }
    $ports = $rule | Get-NetFirewallPortFilter
    $addresses = $rule | Get-NetFirewallAddressFilter
    if ($ports.LocalPort -ne 'Any' -or $ports.RemotePort -ne 'Any') { continue }
    if ($addresses.LocalAddress -notcontains 'Any') { continue }
    if ($addresses.RemoteAddress -notcontains 'LocalSubnet' -and $addresses.RemoteAddress -notcontains 'Any') { continue }
    foreach ($profile in $enabledProfiles) {
      if ($rule.Profile -eq 'Any' -or [string]$rule.Profile -match $profile.Name) {
        foreach ($protocol in @('TCP', 'UDP')) {
          if ($ports.Protocol -eq 'Any' -or $ports.Protocol -eq $protocol) { $covered["$($profile.Name)-$protocol"] = $true }
        }
      }
    }
  }
  foreach ($profile in $enabledProfiles) {
    if (-not $covered["$($profile.Name)-TCP"] -or -not $covered["$($profile.Name)-UDP"]) { exit 2 }
    if ($profile.DefaultOutboundAction -eq 'Block') { exit 2 }
  }
  exit 0
} catch { exit 3 })PS";

constexpr std::string_view rule_script_template
    = "$ErrorActionPreference = 'Stop'; $rule = Get-NetFirewallRule -Name '{rule}' -ErrorAction "
      "SilentlyContinue; if ($rule) { $rule | Set-NetFirewallRule -Enabled True -Direction Inbound -Action "
      "Allow -Profile Any -Protocol Any -LocalPort Any -RemotePort Any -LocalAddress Any -RemoteAddress "
      "LocalSubnet -Program '{program}' } else { New-NetFirewallRule -Name '{rule}' -DisplayName 'Velmora - "
      "Local network' -Enabled True -Direction Inbound -Action Allow -Profile Any -Protocol Any "
      "-RemoteAddress LocalSubnet -Program '{program}' | Out-Null }";

constexpr std::string_view launcher_script_template
    = "Start-Process -FilePath (Join-Path $PSHOME 'powershell.exe') -Verb RunAs -WindowStyle Hidden "
      "-ArgumentList '-NoProfile -NonInteractive -EncodedCommand {encoded}'";

std::string sha256_hex(std::string_view text)
{
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return to_lower_hex(std::span<const std::uint8_t>(digest.data(), length));
}

std::string join_path(std::string_view directory, std::string_view name)
{
    std::string path(directory);
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
    return path;
}

Result<void> start_and_release(const CapabilitySettings& settings, platform::HiddenCommand command)
{
    auto started = settings.start(command);
    if (!started) return fail(std::move(started.error()));
    return {};
}

} // namespace

std::string quote_powershell_literal(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const auto scalar = decode_utf8_at(text, offset);
        if (!scalar) {
            quoted += text[start];
            offset = start + 1;
            continue;
        }
        const std::string_view piece = text.substr(start, offset - start);
        quoted += piece;
        if (*scalar == U'\'' || (*scalar >= U'\u2018' && *scalar <= U'\u201B')) quoted += piece;
    }
    return quoted;
}

std::vector<std::uint8_t> encode_utf16le(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    auto unit = [&bytes](char32_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        auto scalar = decode_utf8_at(text, offset);
        if (!scalar) {
            // Not UTF-8: the replacement character stands for the broken byte.
            scalar = U'\uFFFD';
            offset = start + 1;
        }
        if (*scalar >= 0x10000) {
            const char32_t value = *scalar - 0x10000;
            unit(0xD800 + (value >> 10));
            unit(0xDC00 + (value & 0x3FF));
        } else {
            unit(*scalar);
        }
    }
    return bytes;
}

std::string encode_powershell_command(std::string_view script)
{
    return base64_standard_encode(encode_utf16le(script));
}

std::string firewall_rule_name(std::string_view program_path)
{
    return "Velmora-Access-" + sha256_hex(unicode_lower(program_path));
}

std::string firewall_check_script(std::string_view program_path)
{
    std::string script(check_script_template);
    replace_all(script, "{program}", quote_powershell_literal(program_path));
    return script;
}

std::string firewall_rule_script(std::string_view program_path)
{
    std::string script(rule_script_template);
    replace_all(script, "{rule}", firewall_rule_name(program_path));
    replace_all(script, "{program}", quote_powershell_literal(program_path));
    return script;
}

std::string firewall_launcher_script(std::string_view program_path)
{
    std::string script(launcher_script_template);
    replace_all(script, "{encoded}", encode_powershell_command(firewall_rule_script(program_path)));
    return script;
}

WindowsHelpers windows_helpers(std::string_view system_directory, std::string_view windows_directory)
{
    return { join_path(system_directory, "WindowsPowerShell\\v1.0\\powershell.exe"),
        join_path(windows_directory, "explorer.exe"), join_path(system_directory, "control.exe") };
}

platform::HiddenCommand powershell_command(std::string_view powershell_path, std::string_view script)
{
    return { std::string(powershell_path),
        { "-NoProfile", "-NonInteractive", "-EncodedCommand", encode_powershell_command(script) }, true };
}

core::FirewallStatus run_verdict_process(
    const HiddenProcessStarter& start, const platform::HiddenCommand& command, FirewallCheckConfig config)
{
    auto started = start(command);
    if (!started) return core::FirewallStatus::Unknown;
    auto& process = **started;
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        auto exited = process.poll_exit();
        if (!exited) break;
        if (*exited) {
            if (**exited == 0) return core::FirewallStatus::Allowed;
            if (**exited == 2) return core::FirewallStatus::Blocked;
            return core::FirewallStatus::Unknown;
        }
        if (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began)
            >= config.limit)
            break;
        std::this_thread::sleep_for(config.poll_interval);
    }
    process.kill_and_wait();
    return core::FirewallStatus::Unknown;
}

Result<void> install_firewall_rule(const CapabilitySettings& settings)
{
    if (!settings.helpers) return {};
    if (settings.program_path.empty()) return fail("could not find the path of this program");
    // Not waited for: the consent prompt may stay open; the next check tells.
    platform::HiddenCommand command
        = powershell_command(settings.helpers->powershell, firewall_launcher_script(settings.program_path));
    command.discard_output = false;
    return start_and_release(settings, std::move(command));
}

std::string_view no_permission_request_text_for(model::Platform system)
{
    return system == model::Platform::Linux ? no_linux_permission_request_text : no_permission_request_text;
}

Result<void> open_capability_settings(const CapabilitySettings& settings, std::string_view capability_id)
{
    if (capability_id == "network") return install_firewall_rule(settings);
    if (!settings.helpers || (capability_id != "notifications" && capability_id != "networkSettings"))
        return fail(std::string(no_permission_request_text_for(settings.system)));
    if (capability_id == "notifications")
        return start_and_release(
            settings, { settings.helpers->explorer, { "ms-settings:notifications" }, false });
    return start_and_release(settings,
        { settings.helpers->control, { "/name", "Microsoft.WindowsFirewall", "/page", "pageConfigureApps" },
            false });
}

core::FirewallStatus check_firewall_access(const CapabilitySettings& settings, FirewallCheckConfig config)
{
    if (!settings.helpers) return core::FirewallStatus::Allowed;
    if (settings.program_path.empty()) return core::FirewallStatus::Unknown;
    return run_verdict_process(settings.start,
        powershell_command(settings.helpers->powershell, firewall_check_script(settings.program_path)),
        config);
}

} // namespace velmora::shell
