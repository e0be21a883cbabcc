#pragma once
// Which relay address is in effect: the environment's over the stored setting, and whether the
// build's own default names a relay at all.

#include "base/environment.hpp"
#include "base/utf8.hpp"
#include "model/default_relay_url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::model {

inline constexpr std::string_view relay_url_variable = "VELMORA_RELAY_URL";

// VELMORA_RELAY_URL exactly as set (not trimmed; empty stays empty) when it is valid UTF-8,
// else the stored setting. The variable is read on every call, so a change counts at the next
// attempt.
inline std::string configured_relay_url(const Environment& environment, std::string_view stored_setting)
{
    std::optional<std::string> value = environment.get(relay_url_variable);
    if (value && is_valid_utf8(*value)) return std::move(*value);
    return std::string(stored_setting);
}

// A build whose default host lies under the reserved ".example" domain ships no relay service:
// its default names none.
inline constexpr bool default_relay_is_placeholder = default_relay_host.ends_with(".example");

// The relay address the user is shown: the configured one, or empty when it is the built-in
// default of a build that ships no relay.
inline std::string relay_url_in_use(const Environment& environment, std::string_view stored_setting)
{
    std::string configured = configured_relay_url(environment, stored_setting);
    if (default_relay_is_placeholder && configured == default_relay_url_text) return {};
    return configured;
}

} // namespace velmora::model
