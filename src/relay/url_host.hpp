#pragma once
// The host of a special URL (ws, wss, http, https, ftp) as the WHATWG URL Standard parses and
// serialises it: a domain (percent-decoded, UTS-46 mapped), an IPv4 address in any of the number
// forms the standard accepts ("127.1", "0x7f.0.0.1"), or a bracketed IPv6 address.

#include "base/error.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::relay {

enum class UrlHostKind : std::uint8_t { Domain, Ipv4, Ipv6 };

struct UrlHost {
    UrlHostKind kind = UrlHostKind::Domain;
    // The serialised host: the ASCII domain, dotted-decimal IPv4, or compressed IPv6 in brackets.
    std::string text;
    std::uint32_t ipv4 = 0;
    std::array<std::uint16_t, 8> ipv6 {};
};

// `input` is the host's text between the authority's delimiters, escapes not yet decoded.
Result<UrlHost> parse_url_host(std::string_view input);

// Exposed for tests: the standard's IPv6 parser on the text between the brackets.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

} // namespace velmora::relay
