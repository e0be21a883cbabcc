#include "core/relay_url_migration.hpp"

#include "base/utf8.hpp"
#include "model/default_relay_url.hpp"

#include <algorithm>
#include <cstdint>

namespace velmora::core {
namespace {

constexpr std::uint32_t highest_port = 65535;

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

bool valid_port(std::string_view port)
{
    std::uint32_t value = 0;
    for (char c : port) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > highest_port) return false;
    }
    return true;
}

} // namespace

std::optional<UrlHostAndPath> parse_url_host_and_path(std::string_view text)
{
    // Blanks and control characters have no place in a URL.
    if (std::any_of(text.begin(), text.end(),
            [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text.front())) return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view {} : rest.substr(authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !valid_port(after.substr(1)))) return std::nullopt;
    } else if (const auto port = authority.rfind(':'); port != std::string_view::npos) {
        host = authority.substr(0, port);
        if (!valid_port(authority.substr(port + 1))) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;

    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    return UrlHostAndPath { host, path };
}

std::optional<std::string> migrated_relay_url(std::string_view relay_url)
{
    const auto parts = parse_url_host_and_path(trim_white_space(relay_url));
    if (!parts || parts->path != old_relay_path
        || !equal_ignoring_ascii_case(parts->host, model::default_relay_host))
        return std::nullopt;
    return model::default_relay_url();
}

} // namespace velmora::core
