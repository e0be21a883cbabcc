#pragma once
// The default Internet relay endpoint. Its host is a build setting (VELMORA_RELAY_HOST); this is
// the one place that turns it into a URL, for fresh settings and for the saved-state repair.

#include <string>
#include <string_view>

namespace velmora::model {

#ifndef VELMORA_RELAY_HOST
#error "VELMORA_RELAY_HOST must be set by the build"
#endif

inline constexpr std::string_view default_relay_host = VELMORA_RELAY_HOST;
inline constexpr std::string_view default_relay_url_text = "wss://" VELMORA_RELAY_HOST "/v2/connect";

// "wss://<host>/v2/connect": no port, query or fragment.
inline std::string default_relay_url()
{
    return std::string(default_relay_url_text);
}

} // namespace velmora::model
