#pragma once
// The relay endpoint: which URL to use, and whether it is acceptable.

#include "base/environment.hpp"
#include "base/error.hpp"
#include "model/default_relay_url.hpp"

#include <string>
#include <string_view>

namespace velmora::relay {

using model::default_relay_url;

inline constexpr std::string_view relay_url_variable = "VELMORA_RELAY_URL";

struct ValidatedRelayUrl {
    std::string url; // serialised: scheme and host lower case, default port dropped, empty path "/"
    std::string host; // as serialised: a domain, dotted IPv4, or IPv6 in brackets

    bool operator==(const ValidatedRelayUrl&) const = default;
};

// VELMORA_RELAY_URL exactly as set (not trimmed; empty stays empty) when it is valid UTF-8,
// else the stored setting. The variable is read on every call, so a change counts at the next
// attempt.
std::string configured_relay_url(const Environment& environment, std::string_view stored_setting);

// wss, or ws to a loopback host; no credentials or fragment.
Result<ValidatedRelayUrl> validate_relay_url(std::string_view text);

} // namespace velmora::relay
