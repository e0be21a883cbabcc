#pragma once
// UTF-8 text helpers. Text is UTF-8 in std::string everywhere in the program.
//
// utf8_sequence_at() is the one place that judges a byte sequence; every reader and error text
// that needs to know where UTF-8 breaks asks it (or is_valid_utf8 / decode_utf8_at, built on it).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// One sequence of `text` from a lead byte at `offset` (< text.size()), judged by the
// well-formed byte sequences table of the Unicode standard.
struct Utf8Sequence {
    // Bytes of the well-formed sequence; 0 when it is ill-formed.
    std::size_t length = 0;
    char32_t scalar = 0;
    // Ill-formed: index in the sequence of the first byte that breaks it (0: the lead byte is no
    // lead byte), or, when `truncated`, the index where the text ended.
    std::size_t fault_at = 0;
    bool truncated = false;

    bool well_formed() const { return length != 0; }
};
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t offset);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// Decodes the scalar value starting at `text[offset]`; advances `offset` past it.
// Returns nullopt (leaving `offset` unchanged) at the end or on an ill-formed sequence.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& offset);

// Appends the UTF-8 form of a scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t scalar);

// True for the characters of the Unicode White_Space property.
bool is_unicode_white_space(char32_t scalar);

// `text` without leading and trailing Unicode White_Space characters. Trimming stops at an
// ill-formed sequence, so invalid input is never cut in the middle of a byte sequence.
std::string_view trim_white_space(std::string_view text);

// Number of scalar values in well-formed `text` (what "1 to 48 characters" counts).
std::size_t utf8_scalar_count(std::string_view text);

// The longest prefix of well-formed `text` that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes);

} // namespace velmora
