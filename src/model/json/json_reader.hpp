#pragma once
// A strict pull reader over JSON text, for the records' readers (json_codec.hpp).
//
// The input comes from files and from any host on the LAN, so:
// - nothing recurses: unknown values are skipped with an explicit stack on the heap, and the
//   record readers, which do recurse, are bounded by the record types and by a nesting limit;
// - strings must be well-formed UTF-8 and escapes must not produce lone surrogates, so no
//   invalid text reaches memory;
// - every failure is a value: the first error is kept and every later call fails at once.
//
// Integers without fraction or exponent are kept exact (u64 or i64). An integer literal outside
// both ranges stays an integer: the integer readers refuse it as an invalid value naming the
// literal, f64 reads its nearest value.

#include "model/json/json_error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::model {

struct JsonReaderOptions {
    // Records, lists and one-key enum objects opened at once; one more fails with
    // "recursion limit exceeded". Skipped values do not count unless limit_skipped_nesting.
    std::size_t nesting_limit = 128;
    // Containers inside skipped values count too (relay messages: any nesting beyond the
    // limit fails, wherever it is).
    bool limit_skipped_nesting = false;
    // When false, error texts name the length of a string from the input instead of quoting it
    // (state file: a malformed file must not put a key's text into a logged error).
    bool quote_input_text = true;
};

enum class JsonToken : std::uint8_t {
    ObjectStart,
    ArrayStart,
    String,
    Number,
    True,
    False,
    Null,
    End,
    Invalid
};

struct JsonNumber {
    // Wide: an integer literal beyond both 64-bit ranges.
    enum class Kind : std::uint8_t { Unsigned, Negative, Wide, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0; // Unsigned
    std::int64_t signed_value = 0; // Negative (and Unsigned values up to INT64_MAX)
    double float_value = 0.0; // every kind, converted (a Wide literal beyond f64: infinite)
    std::string_view text; // as written; valid until the next read
};

// Tracks whether a container's first member has been read.
struct JsonCursor {
    bool first = true;
};

class JsonReader : public JsonErrorState<JsonReader> {
public:
    explicit JsonReader(std::string_view text, JsonReaderOptions options = {});

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Skips white space and classifies the next value by its first byte without consuming it.
    JsonToken peek();

    // Scalars; each expects the token that peek() reported.
    bool read_null();
    bool read_bool(bool& value);
    bool read_string(std::string& out); // replaces out's content
    bool read_number(JsonNumber& number);

    // Containers. enter_* consume the opening bracket and count one nesting level; leave()
    // gives the level back once the closing bracket has been consumed.
    bool enter_object();
    // The next member: has_member is false once the closing brace has been consumed; otherwise
    // the key has been read (a view valid until the next read) and the colon consumed.
    bool next_member(JsonCursor& cursor, bool& has_member, std::string_view& key);
    bool enter_array();
    // The next element: has_element is false once the closing bracket has been consumed.
    bool next_element(JsonCursor& cursor, bool& has_element);
    // After the last expected element of a record's array form: the closing bracket, else
    // "trailing comma" or "trailing characters".
    bool close_array_exactly();
    // After the one member of an enum's one-key object: the closing brace, else "expected value".
    bool close_object_exactly();
    void leave() { --m_depth; }

    // Skips one well-formed value of any kind and depth without recursion.
    bool skip_value();

    // After a whole document: only white space may follow ("trailing characters").
    bool finish();

    // Errors (the messages are JsonErrorState's). Each records the first error (at the last byte
    // looked at) and returns false.
    bool fail(JsonErrorKind kind, std::string text);
    // Consumes the next value (a scalar whole, a container just its bracket) to describe it, then
    // fails with "invalid type: <found>, expected <expected>".
    bool fail_invalid_type(std::string_view expected);

    // "string \"text\"" (or "string (N bytes)" when input text is not quoted).
    std::string describe_string(std::string_view text) const;
    // The text of an input key or variant between backticks (or its length).
    std::string describe_name(std::string_view text) const;
    bool quotes_input_text() const { return m_options.quote_input_text; }
    // "integer `5`", "floating point `1.5`" (or "integer (N bytes)" when input text is not
    // quoted: in a damaged file the digits may be the start of a key).
    std::string describe_number(const JsonNumber& number) const;

    std::size_t offset() const { return m_position; }
    const JsonReaderOptions& options() const { return m_options; }

private:
    void skip_white_space();
    bool at_end() const { return m_position >= m_text.size(); }
    unsigned char byte_at(std::size_t position) const { return static_cast<unsigned char>(m_text[position]); }
    // Scans the string whose opening quote is at m_position; appends its text to out when given.
    bool scan_string(std::string* out);
    bool scan_escape(std::string* out);
    bool scan_hex4(std::uint32_t& value);
    bool scan_utf8_sequence();
    // Scans a number's text by the JSON grammar; sets text to it.
    bool scan_number(std::string_view& text, bool& is_integer);
    bool scan_literal(std::string_view literal);
    // Before a container's next member or element: consumes its closing bracket (closed), or,
    // unless it is the first, the comma before the next one, which must not be the closing
    // bracket ("trailing comma").
    bool step_in_container(char close, bool first, bool& closed);
    // At a member: its key string and the colon after it; raw is the key between its quotes,
    // escapes undecoded.
    bool scan_key_and_colon(std::string_view& raw);
    bool fail_eof(std::string_view what);

    std::string_view m_text;
    JsonReaderOptions m_options;
    std::size_t m_position = 0;
    std::size_t m_last = 0; // the last byte looked at, for error positions
    std::size_t m_depth = 0;
    std::string m_key_buffer; // keys with escapes
    std::string m_skip_stack; // skip_value(): one byte per open container, '{' or '['
};

} // namespace velmora::model
