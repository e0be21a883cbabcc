#pragma once
// The program's built-in shell configuration: the start-up window, the page's content security
// policy, the tray icon and the launch-at-login entry.

#include "platform/autostart.hpp"
#include "platform/shell_host.hpp"

#include <string_view>

namespace velmora::shell {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view product_description
    = "Seamless keyboard, mouse, and clipboard sharing across nearby computers";
inline constexpr std::string_view content_security_policy
    = "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; connect-src "
      "ipc:; font-src 'self' data:";
inline constexpr std::string_view minimized_flag = "--minimized";
inline constexpr std::string_view tray_open_item = "open";
inline constexpr std::string_view tray_exit_item = "exit";
inline constexpr std::string_view close_hides_notice_title = "Velmora is still running";
inline constexpr std::string_view close_hides_notice_body
    = "It keeps sharing from the tray. Choose Exit Velmora in the tray menu to quit.";

platform::WindowAttributes main_window_attributes();
platform::TrayIcon tray_icon();
// The embedded front end, for the host's asset scheme.
platform::AssetLookup embedded_asset_lookup();
platform::AutostartEntry autostart_entry(std::string program_path);

} // namespace velmora::shell
