#pragma once
// A URL parser that follows the WHATWG URL Standard for the special network schemes (ws, wss,
// http, https, ftp), without a base URL: the relay endpoint is always absolute. Boost.URL
// follows RFC 3986 and differs from browsers on IPv4 number forms, tab and newline stripping,
// backslashes and IPv6 serialisation; the host feeds security checks, so it must match.
//
// Any other scheme ("file", "foo") is recognised but not parsed further: the relay refuses it
// whatever follows, so only the scheme is kept.

#include "base/error.hpp"
#include "relay/url_host.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::relay {

struct ParsedUrl {
    std::string scheme; // lower case, without ':'
    bool special = false; // false: the other fields are empty
    std::string username; // percent-encoded
    std::string password;
    std::optional<UrlHost> host;
    std::optional<std::uint16_t> port; // absent when not given or the scheme's default
    std::vector<std::string> path; // segments, percent-encoded
    std::optional<std::string> query; // without '?'
    std::optional<std::string> fragment; // without '#'

    // The standard's serialisation ("href").
    std::string serialize() const;
};

Result<ParsedUrl> parse_url(std::string_view input);

} // namespace velmora::relay
