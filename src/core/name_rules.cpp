#include "core/name_rules.hpp"

#include "base/utf8.hpp"

#include <algorithm>

namespace velmora::core {

Result<std::string> checked_name(std::string_view name, std::string_view refusal)
{
    // The bridge hands over decoded JSON text, so ill-formed UTF-8 should never arrive; if it
    // does, it has no countable length and is refused like any other bad length.
    if (!is_valid_utf8(name)) return fail(refusal);
    const std::string_view trimmed = trim_white_space(name);
    const std::size_t characters = utf8_scalar_count(trimmed);
    if (characters == 0 || characters > max_name_characters) return fail(refusal);
    return std::string(trimmed);
}

namespace {

bool is_control(char32_t scalar)
{
    return scalar < 0x20 || (scalar >= 0x7f && scalar < 0xa0);
}

// True when the name is already as it is shown: well-formed, no control character, 1 to 48
// characters and no white space at either end. Most names are, and are then copied whole
// rather than rebuilt character by character at every snapshot.
bool already_shown(std::string_view name)
{
    std::size_t characters = 0;
    char32_t first = 0;
    char32_t last = 0;
    for (std::size_t offset = 0; offset < name.size(); ++characters) {
        if (characters == max_name_characters) return false;
        char32_t scalar = static_cast<unsigned char>(name[offset]);
        if (scalar < 0x80) {
            ++offset;
        } else if (auto decoded = decode_utf8_at(name, offset)) {
            scalar = *decoded;
        } else {
            return false;
        }
        if (is_control(scalar)) return false;
        if (characters == 0) first = scalar;
        last = scalar;
    }
    return characters > 0 && !is_unicode_white_space(first) && !is_unicode_white_space(last);
}

} // namespace

std::string shown_name(std::string_view name)
{
    if (already_shown(name)) return std::string(name);
    std::string cleaned;
    std::size_t characters = 0;
    // Walked only up to the 48th character after the leading blanks: the rest costs nothing.
    for (std::size_t offset = 0; offset < name.size() && characters < max_name_characters;) {
        char32_t scalar = U'\uFFFD';
        if (auto decoded = decode_utf8_at(name, offset))
            scalar = *decoded;
        else
            offset += std::max<std::size_t>(utf8_sequence_at(name, offset).fault_at, 1);
        if (is_control(scalar)) scalar = U' ';
        if (characters == 0 && is_unicode_white_space(scalar)) continue;
        append_utf8(cleaned, scalar);
        ++characters;
    }
    cleaned.resize(trim_white_space(cleaned).size());
    return cleaned;
}

std::string shown_name_or_short_id(std::string_view name, std::string_view device_id)
{
    std::string shown = shown_name(name);
    if (shown.empty()) return std::string(device_id.substr(0, 8));
    return shown;
}

} // namespace velmora::core
