#pragma once
// The error of the JSON readers: the message text, plus what it is about as separate fields so
// callers and tests can tell errors apart without parsing the text.
//
// Position rule (text reader only): the error sits at the last byte the reader looked at when it
// gave up: the offending byte of a syntax error, the last byte of a value of the wrong kind, the
// closing quote of a repeated or unknown key, the closing bracket of an object with a missing
// key or a short array; at the end of the input, the input's last byte. Lines are counted from 1
// and broken by line feeds; columns are counted in bytes from 1 (0 on an empty input).

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora::model {

enum class JsonErrorKind : std::uint8_t {
    Syntax, // malformed JSON text (wording of our own)
    InvalidType, // "invalid type: <found>, expected <expected>"
    InvalidValue, // "invalid value: <found>, expected <expected>"
    InvalidLength, // "invalid length <n>, expected <expected>"
    MissingField, // "missing field `k`"
    DuplicateField, // "duplicate field `k`"
    UnknownField, // "unknown field `k`, expected ..."
    UnknownVariant, // "unknown variant `v`, expected ..."
    RecursionLimit, // "recursion limit exceeded"
    TrailingCharacters, // "trailing characters"
    TrailingComma, // "trailing comma"
};

struct JsonReadError {
    JsonErrorKind kind = JsonErrorKind::Syntax;
    std::string text; // the message without its position
    std::string key; // the record key whose value was being read, or the key the message names
    std::string found; // type and value errors: what was found ("null", "integer `5`", "map" ...)
    std::string expected; // what was expected ("a boolean", "struct GroupState" ...)
    std::size_t line = 0; // 0: no position (errors of the parsed-value readers)
    std::size_t column = 0;

    // The text, with " at line L column C" when the error has a position.
    std::string message() const;
    Error to_error() const { return Error(message()); }
};

// Message pieces shared by the text and the parsed-value readers.
namespace json_text {

// The parts joined into one text (one allocation; also keeps GCC 12's -Wrestrict false positive
// on `"x" + std::string(...)` away).
std::string concat(std::initializer_list<std::string_view> parts);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are none" for an empty list.
std::string expected_one_of(std::span<const std::string_view> names);
// A text as the readers quote it in "found" parts: between double quotes, escaped like JSON.
std::string quoted(std::string_view text);
// The kind names of integer types, for "expected u32" and the like.
template <typename Integer> constexpr std::string_view integer_kind_name();

} // namespace json_text

template <typename Integer> constexpr std::string_view json_text::integer_kind_name()
{
    constexpr bool is_signed = std::is_signed_v<Integer>;
    switch (sizeof(Integer)) {
    case 1:
        return is_signed ? "i8" : "u8";
    case 2:
        return is_signed ? "i16" : "u16";
    case 4:
        return is_signed ? "i32" : "u32";
    default:
        return is_signed ? "i64" : "u64";
    }
}

} // namespace velmora::model
