#include "relay/url_parser.hpp"

#include "base/utf8.hpp"

#include <array>
#include <fmt/format.h>

namespace velmora::relay {

namespace {

struct SpecialScheme {
    std::string_view name;
    std::uint16_t default_port;
};

constexpr std::array<SpecialScheme, 5> network_schemes { {
    { "ws", 80 },
    { "wss", 443 },
    { "http", 80 },
    { "https", 443 },
    { "ftp", 21 },
} };

enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo };

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_alnum(char c)
{
    return is_alpha(c) || (c >= '0' && c <= '9');
}

bool in_set(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7e) return true;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
    if (set == EncodeSet::SpecialQuery) return c == '\'';
    if (c == '?' || c == '`' || c == '{' || c == '}') return true;
    if (set == EncodeSet::Path) return false;
    return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set)
{
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (in_set(byte, set))
            out += fmt::format("%{:02X}", byte);
        else
            out.push_back(c);
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_single_dot(std::string_view segment)
{
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment)
{
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.")
        || equals_ignoring_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view input)
{
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    return text;
}

Result<std::optional<std::uint16_t>> parse_port(std::string_view digits, std::uint16_t default_port)
{
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return fail("port is not a number");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return fail("port is out of range");
    }
    if (value == default_port) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

void split_userinfo(std::string_view userinfo, ParsedUrl& url)
{
    std::size_t colon = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos)
        append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
}

// The host state and the port state over the authority after the last '@'.
Result<void> parse_host_and_port(std::string_view host_port, std::uint16_t default_port, ParsedUrl& url)
{
    bool inside_brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        char c = host_port[i];
        if (c == ':' && !inside_brackets) {
            colon = i;
            break;
        }
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
    }
    std::string_view host_text = host_port.substr(0, colon);
    if (host_text.empty()) return fail("URL has no host");
    auto host = parse_url_host(host_text);
    if (!host) return fail(host.error());
    url.host = std::move(*host);
    if (colon != std::string_view::npos) {
        auto port = parse_port(host_port.substr(colon + 1), default_port);
        if (!port) return fail(port.error());
        url.port = *port;
    }
    return {};
}

void parse_path(std::string_view text, ParsedUrl& url)
{
    std::size_t i = 0;
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) i = 1;
    std::string buffer;
    for (;; ++i) {
        bool end = i >= text.size();
        bool slash = !end && (text[i] == '/' || text[i] == '\\');
        if (end || slash) {
            if (is_double_dot(buffer)) {
                if (!url.path.empty()) url.path.pop_back();
                if (!slash) url.path.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!slash) url.path.emplace_back();
            } else {
                url.path.push_back(buffer);
            }
            buffer.clear();
            if (end) return;
        } else {
            append_encoded(buffer, text.substr(i, 1), EncodeSet::Path);
        }
    }
}

} // namespace

std::string ParsedUrl::serialize() const
{
    std::string out = scheme;
    out += ':';
    if (!special) return out;
    out += "//";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ':' + password;
        out += '@';
    }
    if (host) out += host->text;
    if (port) out += fmt::format(":{}", *port);
    for (const std::string& segment : path)
        out += '/' + segment;
    if (query) out += '?' + *query;
    if (fragment) out += '#' + *fragment;
    return out;
}

Result<ParsedUrl> parse_url(std::string_view input)
{
    if (!is_valid_utf8(input)) return fail("URL is not valid UTF-8");
    std::string text = preprocess(input);

    // Scheme.
    std::size_t colon = 0;
    while (colon < text.size()
        && (is_alnum(text[colon]) || text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (text.empty() || !is_alpha(text[0]) || colon >= text.size() || text[colon] != ':')
        return fail("URL is relative and there is no base URL");
    ParsedUrl url;
    for (std::size_t i = 0; i < colon; ++i)
        url.scheme.push_back(
            (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i]);
    const SpecialScheme* scheme = nullptr;
    for (const SpecialScheme& candidate : network_schemes)
        if (candidate.name == url.scheme) scheme = &candidate;
    if (!scheme) return url;
    url.special = true;

    // Any run of slashes and backslashes leads to the authority.
    std::string_view rest = std::string_view(text).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);

    std::size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after
        = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        if (at + 1 == authority.size()) return fail("URL has credentials but no host");
        split_userinfo(authority.substr(0, at), url);
        authority.remove_prefix(at + 1);
    }
    auto host = parse_host_and_port(authority, scheme->default_port, url);
    if (!host) return fail(host.error());

    std::size_t path_end = after.find_first_of("?#");
    parse_path(after.substr(0, path_end), url);
    if (path_end == std::string_view::npos) return url;
    after.remove_prefix(path_end);
    if (after.front() == '?') {
        std::size_t query_end = after.find('#');
        url.query.emplace();
        append_encoded(*url.query,
            after.substr(1, query_end == std::string_view::npos ? query_end : query_end - 1),
            EncodeSet::SpecialQuery);
        if (query_end == std::string_view::npos) return url;
        after.remove_prefix(query_end);
    }
    url.fragment.emplace();
    append_encoded(*url.fragment, after.substr(1), EncodeSet::Fragment);
    return url;
}

} // namespace velmora::relay
