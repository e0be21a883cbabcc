#pragma once
// Launch at login through the user's Run key: one value, named after the program, whose data is
// the command line that Windows runs when the user logs in.

#include "platform/autostart.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform::win32 {

inline constexpr std::string_view run_key_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value `entry.display_name` under HKEY_CURRENT_USER\`key_path` (tests give a key of their
// own), holding the program's quoted path and its arguments.
std::unique_ptr<Autostart> make_run_key_autostart(
    AutostartEntry entry, std::string key_path = std::string(run_key_path));

} // namespace velmora::platform::win32
