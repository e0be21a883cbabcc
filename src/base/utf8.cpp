#include "base/utf8.hpp"

namespace velmora {

Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t offset)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(offset);
    if (lead < 0x80) return Utf8Sequence { .length = 1, .scalar = lead };
    std::size_t length;
    char32_t scalar;
    // The allowed range of the second byte rules out overlong forms, surrogates and values
    // above U+10FFFF (the well-formed byte sequences table of the Unicode standard).
    unsigned char second_low = 0x80, second_high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        scalar = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        scalar = lead & 0x0f;
        if (lead == 0xe0) second_low = 0xa0;
        if (lead == 0xed) second_high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xf0) second_low = 0x90;
        if (lead == 0xf4) second_high = 0x8f;
    } else {
        return Utf8Sequence { .fault_at = 0 };
    }
    // Byte by byte, so a sequence broken before the end of the text is not called truncated.
    for (std::size_t i = 1; i < length; ++i) {
        if (offset + i >= text.size()) return Utf8Sequence { .fault_at = i, .truncated = true };
        unsigned char next = byte(offset + i);
        unsigned char low = i == 1 ? second_low : 0x80;
        unsigned char high = i == 1 ? second_high : 0xbf;
        if (next < low || next > high) return Utf8Sequence { .fault_at = i };
        scalar = (scalar << 6) | (next & 0x3f);
    }
    return Utf8Sequence { .length = length, .scalar = scalar };
}

std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& offset)
{
    if (offset >= text.size()) return std::nullopt;
    const Utf8Sequence sequence = utf8_sequence_at(text, offset);
    if (!sequence.well_formed()) return std::nullopt;
    offset += sequence.length;
    return sequence.scalar;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        // ASCII runs are the common case.
        if (static_cast<unsigned char>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        if (!decode_utf8_at(text, offset)) return false;
    }
    return true;
}

bool is_unicode_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

namespace {

// Start of the character that ends at `end` (exclusive), when the bytes before it form one.
std::optional<std::size_t> previous_character_start(std::string_view text, std::size_t end)
{
    std::size_t start = end;
    for (int steps = 0; steps < 4 && start > 0; ++steps) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xc0) != 0x80) {
            std::size_t offset = start;
            if (decode_utf8_at(text, offset) && offset == end) return start;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto scalar = decode_utf8_at(text, next);
        if (!scalar || !is_unicode_white_space(*scalar)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        auto start = previous_character_start(text, end);
        if (!start || *start < begin) break;
        std::size_t offset = *start;
        if (!is_unicode_white_space(*decode_utf8_at(text, offset))) break;
        end = *start;
    }
    return text.substr(begin, end - begin);
}

std::size_t utf8_scalar_count(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
    return count;
}

std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

} // namespace velmora
