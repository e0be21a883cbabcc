#pragma once
// Older versions stored the default relay's first protocol endpoint; it moves to the current one.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::string_view old_relay_path = "/v1/connect";

// The parts of an absolute URL that the migration looks at; none when the text is no URL.
struct UrlHostAndPath {
    std::string_view host;
    std::string_view path;
};
std::optional<UrlHostAndPath> parse_url_host_and_path(std::string_view text);

// The current default address when `relay_url`, trimmed, names the default host (in any letter
// case, with any scheme) with exactly the old path; none when it stays as it is.
std::optional<std::string> migrated_relay_url(std::string_view relay_url);

} // namespace velmora::core
