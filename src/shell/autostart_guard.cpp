#include "shell/autostart_guard.hpp"

#include "base/log.hpp"

namespace velmora::shell {

bool autostart_disabled(const Environment& environment)
{
    return environment.get(disable_autostart_variable).has_value();
}

std::function<Result<void>(bool enabled)> guarded_autostart(
    const Environment& environment, std::function<Result<void>(bool enabled)> set_autostart)
{
    if (!autostart_disabled(environment)) return set_autostart;
    return [](bool enabled) -> Result<void> {
        VELMORA_INFO(log_targets::lib, "launch at login left as it is ({} asked): {} is set",
            enabled ? "on" : "off", disable_autostart_variable);
        return {};
    };
}

} // namespace velmora::shell
