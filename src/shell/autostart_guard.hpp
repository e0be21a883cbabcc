#pragma once
// Launch at login is written by two paths: set-up and the settings command. Both leave it alone
// while VELMORA_DISABLE_AUTOSTART is set (to any value, the empty one included).

#include "base/environment.hpp"
#include "base/error.hpp"

#include <functional>

namespace velmora::shell {

inline constexpr std::string_view disable_autostart_variable = "VELMORA_DISABLE_AUTOSTART";

bool autostart_disabled(const Environment& environment);

// `set_autostart`, or, while the variable is set, a step that changes nothing and logs why.
std::function<Result<void>(bool enabled)> guarded_autostart(
    const Environment& environment, std::function<Result<void>(bool enabled)> set_autostart);

} // namespace velmora::shell
