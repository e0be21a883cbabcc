#include "relay/url_host.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>
#include <idn2.h>
#include <optional>
#include <vector>

namespace velmora::relay {

namespace {

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_ascii_hex_digit(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c)
{
    if (is_ascii_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_forbidden_host_code_point(unsigned char c)
{
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1])
            && is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

// Values above 2^32 only need to be known as too large.
constexpr std::uint64_t ipv4_number_overflow = std::uint64_t { 1 } << 33;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : input) {
        bool digit = radix == 16 ? is_ascii_hex_digit(c) : (c >= '0' && c < static_cast<char>('0' + radix));
        if (!digit) return std::nullopt;
        value = std::min(value * radix + hex_value(c), ipv4_number_overflow);
    }
    return value;
}

bool ends_in_a_number(std::string_view text)
{
    std::vector<std::string_view> parts = split_on_dots(text);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view text)
{
    std::vector<std::string_view> parts = split_on_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 address has more than four parts");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        std::optional<std::uint64_t> number = parse_ipv4_number(part);
        if (!number) return fail("IPv4 address has a part that is not a number");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail("IPv4 address part is out of range");
    std::uint64_t limit = std::uint64_t { 1 } << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail("IPv4 address part is out of range");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address)
{
    return fmt::format(
        "{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff);
}

bool needs_uts46(std::string_view domain)
{
    for (unsigned char c : domain)
        if (c >= 0x80) return true;
    for (std::string_view label : split_on_dots(domain))
        if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n'
            && label[2] == '-' && label[3] == '-')
            return true;
    return false;
}

Result<std::string> domain_to_ascii(std::string_view domain)
{
    std::string ascii;
    if (!needs_uts46(domain)) {
        // The standard's fast path: for plain ASCII labels UTS-46 only lower-cases.
        ascii.reserve(domain.size());
        for (char c : domain)
            ascii.push_back(ascii_lower(c));
    } else {
        // Bytes that were not UTF-8 would decode to U+FFFD, which UTS-46 refuses anyway.
        if (!is_valid_utf8(domain)) return fail("international domain name is not valid UTF-8");
        std::string input(domain);
        char* output = nullptr;
        int status = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (status != IDN2_OK) {
            return fail(Error::wrap(
                "international domain name is invalid", Error(std::string(idn2_strerror(status)))));
        }
        ascii = output;
        idn2_free(output);
    }
    if (ascii.empty()) return fail("domain is empty");
    for (unsigned char c : ascii)
        if (is_forbidden_domain_code_point(c)) return fail("domain holds a forbidden character");
    return ascii;
}

} // namespace

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    auto at_end = [&] { return pointer >= input.size(); };
    auto invalid = [] { return fail("IPv6 address is invalid"); };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return invalid();
        pointer += 2;
        compress = ++piece;
    }
    while (!at_end()) {
        if (piece == 8) return invalid();
        if (at(pointer) == ':') {
            if (compress) return invalid();
            ++pointer;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !at_end() && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.' && !at_end()) {
            if (length == 0) return invalid();
            pointer -= length;
            if (piece > 6) return invalid();
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid();
                }
                if (at_end() || !is_ascii_digit(at(pointer))) return invalid();
                while (!at_end() && is_ascii_digit(at(pointer))) {
                    unsigned number = hex_value(at(pointer));
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return invalid();
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return invalid();
                    ++pointer;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid();
            break;
        }
        if (!at_end() && at(pointer) == ':') {
            ++pointer;
            if (at_end()) return invalid();
        } else if (!at_end()) {
            return invalid();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return invalid();
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end == i ? i + 1 : end;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

Result<UrlHost> parse_url_host(std::string_view input)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return fail("IPv6 address is not closed");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(address.error());
        return UrlHost { UrlHostKind::Ipv6, serialize_ipv6(*address), 0, *address };
    }
    if (input.empty()) return fail("host is empty");
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return fail(ascii.error());
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return fail(address.error());
        return UrlHost { UrlHostKind::Ipv4, serialize_ipv4(*address), *address, {} };
    }
    return UrlHost { UrlHostKind::Domain, std::move(*ascii), 0, {} };
}

} // namespace velmora::relay
