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

} // namespace

std::string shown_name(std::string_view name)
{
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
