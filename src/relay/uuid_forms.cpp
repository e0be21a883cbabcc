#include "relay/uuid_forms.hpp"

namespace velmora::relay {

namespace {

constexpr std::size_t simple_length = 32;
constexpr std::size_t hyphenated_length = 36;
constexpr std::size_t braced_length = 38;
constexpr std::string_view urn_prefix = "urn:uuid:";

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<UuidBytes> read_digits(std::string_view text, bool hyphenated)
{
    UuidBytes bytes {};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen_place = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
        if (hyphen_place) {
            if (text[i] != '-') return fail_format("UUID group separator missing at {}", i);
            continue;
        }
        int value = hex_digit(text[i]);
        if (value < 0) return fail_format("UUID holds an invalid character at {}", i);
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | value);
        ++digit;
    }
    return bytes;
}

} // namespace

Result<UuidBytes> parse_uuid_any_form(std::string_view text)
{
    if (text.size() == simple_length) return read_digits(text, false);
    if (text.size() == hyphenated_length) return read_digits(text, true);
    if (text.size() == braced_length && text.front() == '{' && text.back() == '}')
        return read_digits(text.substr(1, hyphenated_length), true);
    if (text.size() == urn_prefix.size() + hyphenated_length && text.starts_with(urn_prefix))
        return read_digits(text.substr(urn_prefix.size()), true);
    return fail_format("UUID text has an invalid length {}", text.size());
}

} // namespace velmora::relay
