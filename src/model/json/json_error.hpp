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
    Error to_error() const { return Error(ErrorKind::InvalidInput, message()); }
};

// Message pieces shared by the text and the parsed-value readers.
namespace json_text {

// The parts joined into one text (one allocation; also keeps GCC 12's -Wrestrict false positive
// on `"x" + std::string(...)` away).
std::string concat(std::initializer_list<std::string_view> parts);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are none" for an empty list.
std::string expected_one_of(std::span<const std::string_view> names);
// A text as the readers quote it in "found" parts: between double quotes, escaped like JSON; a
// long text only its head, then "… (N bytes)".
std::string quoted(std::string_view text);
// A name from the input as the readers quote it: between backticks, a long one only its head.
std::string quoted_name(std::string_view text);

} // namespace json_text

// The error state of one read, shared by the text reader and the parsed-value reader: the first
// error wins and every later failure is ignored. The messages are built here; `Reader` records
// an error with its own fail(kind, text) (the text reader adds the position there) and names
// input text with describe_name() (the text reader may give only its length).
template <typename Reader> class JsonErrorState {
public:
    bool failed() const { return m_failed; }
    const JsonReadError& error() const { return m_error; }
    Error to_error() const { return m_error.to_error(); }

    // The record key whose value is being read, for JsonReadError::key.
    std::string_view current_key() const { return m_key; }
    void set_current_key(std::string_view key) { m_key = key; }

    bool fail_invalid_type_found(std::string found, std::string_view expected)
    {
        return fail_found(JsonErrorKind::InvalidType, "invalid type: ", std::move(found), expected);
    }
    bool fail_invalid_value(std::string found, std::string_view expected)
    {
        return fail_found(JsonErrorKind::InvalidValue, "invalid value: ", std::move(found), expected);
    }
    bool fail_invalid_length(std::size_t length, std::string_view expected)
    {
        if (m_failed) return false;
        m_error.expected = std::string(expected);
        return reader().fail(JsonErrorKind::InvalidLength,
            json_text::concat({ "invalid length ", std::to_string(length), ", expected ", expected }));
    }
    bool fail_missing_field(std::string_view key)
    {
        return fail_field(JsonErrorKind::MissingField, "missing field `", key);
    }
    bool fail_duplicate_field(std::string_view key)
    {
        return fail_field(JsonErrorKind::DuplicateField, "duplicate field `", key);
    }
    bool fail_unknown_field(std::string_view key, std::span<const std::string_view> expected)
    {
        if (m_failed) return false;
        m_error.key = reader().quotes_input_text() ? std::string(key) : std::string();
        m_error.expected = json_text::expected_one_of(expected);
        return reader().fail(JsonErrorKind::UnknownField,
            json_text::concat(
                { "unknown field ", reader().describe_name(key), ", expected ", m_error.expected }));
    }
    bool fail_unknown_variant(std::string_view text, std::span<const std::string_view> expected)
    {
        if (m_failed) return false;
        m_error.found = reader().describe_name(text);
        m_error.expected = json_text::expected_one_of(expected);
        return reader().fail(JsonErrorKind::UnknownVariant,
            json_text::concat({ "unknown variant ", m_error.found, ", expected ", m_error.expected }));
    }

protected:
    // Records the first error's kind and text; false when an error was recorded before.
    bool record(JsonErrorKind kind, std::string text)
    {
        if (m_failed) return false;
        m_failed = true;
        m_error.kind = kind;
        m_error.text = std::move(text);
        if (m_error.key.empty()) m_error.key = std::string(m_key);
        return true;
    }

    bool m_failed = false;
    JsonReadError m_error;

private:
    Reader& reader() { return static_cast<Reader&>(*this); }

    bool fail_found(JsonErrorKind kind, std::string_view prefix, std::string found, std::string_view expected)
    {
        if (m_failed) return false;
        std::string text = json_text::concat({ prefix, found, ", expected ", expected });
        m_error.found = std::move(found);
        m_error.expected = std::string(expected);
        return reader().fail(kind, std::move(text));
    }
    bool fail_field(JsonErrorKind kind, std::string_view prefix, std::string_view key)
    {
        if (m_failed) return false;
        m_error.key = std::string(key);
        return reader().fail(kind, json_text::concat({ prefix, key, "`" }));
    }

    std::string_view m_key;
};

// Names the record key whose value is being read while the scope lasts.
template <typename Reader> class JsonKeyScope {
public:
    JsonKeyScope(Reader& reader, std::string_view key)
        : m_reader(reader)
        , m_saved(reader.current_key())
    {
        reader.set_current_key(key);
    }
    ~JsonKeyScope() { m_reader.set_current_key(m_saved); }
    JsonKeyScope(const JsonKeyScope&) = delete;
    JsonKeyScope& operator=(const JsonKeyScope&) = delete;

private:
    Reader& m_reader;
    std::string_view m_saved;
};

} // namespace velmora::model
