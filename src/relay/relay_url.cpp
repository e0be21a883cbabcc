#include "relay/relay_url.hpp"

#include "base/utf8.hpp"
#include "model/relay_in_use.hpp"
#include "relay/url_parser.hpp"

#include <array>

namespace velmora::relay {

namespace {

constexpr std::array<std::uint16_t, 8> ipv6_loopback { 0, 0, 0, 0, 0, 0, 0, 1 };

// Only the three plain forms count: "localhost." and ::ffff:127.0.0.1 do not.
bool is_loopback(const UrlHost& host)
{
    switch (host.kind) {
    case UrlHostKind::Domain:
        return host.text == "localhost";
    case UrlHostKind::Ipv4:
        return (host.ipv4 >> 24) == 127;
    case UrlHostKind::Ipv6:
        return host.ipv6 == ipv6_loopback;
    }
    return false;
}

} // namespace

std::string configured_relay_url(const Environment& environment, std::string_view stored_setting)
{
    return model::configured_relay_url(environment, stored_setting);
}

Result<ValidatedRelayUrl> validate_relay_url(std::string_view text)
{
    auto parsed = parse_url(trim_white_space(text));
    if (!parsed) return fail(Error::wrap("encrypted relay URL is invalid", parsed.error()));
    const ParsedUrl& url = *parsed;
    if (url.scheme == "ws") {
        if (!url.host || !is_loopback(*url.host))
            return fail("unencrypted relay URLs are allowed only for loopback QA");
    } else if (url.scheme != "wss") {
        return fail("encrypted relay URL must use wss");
    }
    if (!url.username.empty() || !url.password.empty() || url.fragment)
        return fail("encrypted relay URL contains unsupported credentials or fragment");
    if (!url.host) return fail("encrypted relay URL omitted its host");
    return ValidatedRelayUrl { url.serialize(), url.host->text };
}

} // namespace velmora::relay
