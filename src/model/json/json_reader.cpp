#include "model/json/json_reader.hpp"

#include "base/float_text.hpp"
#include "base/text_excerpt.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace velmora::model {

namespace {

constexpr bool is_white_space(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

constexpr bool is_digit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

// from_chars reports overflow and underflow alike; a number out of range is tiny when its first
// significant digit stands after the decimal point once the exponent is applied.
bool magnitude_below_one(std::string_view text)
{
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    std::size_t e_position = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e_position);
    std::int64_t exponent = 0;
    if (e_position != std::string_view::npos) {
        std::string_view exponent_text = text.substr(e_position + 1);
        bool negative = !exponent_text.empty() && exponent_text.front() == '-';
        if (!exponent_text.empty() && (exponent_text.front() == '-' || exponent_text.front() == '+'))
            exponent_text.remove_prefix(1);
        for (char digit : exponent_text) // saturates: any exponent this large is out of range anyway
            exponent = std::min<std::int64_t>(exponent * 10 + (digit - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    std::size_t point = mantissa.find('.');
    std::string_view integer_part = mantissa.substr(0, point);
    std::string_view fraction_part
        = point == std::string_view::npos ? std::string_view {} : mantissa.substr(point + 1);
    std::int64_t decimal_exponent = 0; // the value lies in [10^(e-1), 10^e)
    std::size_t first = integer_part.find_first_not_of('0');
    if (first != std::string_view::npos) {
        decimal_exponent = static_cast<std::int64_t>(integer_part.size() - first);
    } else {
        std::size_t first_fraction = fraction_part.find_first_not_of('0');
        if (first_fraction == std::string_view::npos) return true;
        decimal_exponent = -static_cast<std::int64_t>(first_fraction);
    }
    return decimal_exponent + exponent <= 0;
}

} // namespace

JsonReader::JsonReader(std::string_view text, JsonReaderOptions options)
    : m_text(text)
    , m_options(options)
{
}

void JsonReader::skip_white_space()
{
    while (m_position < m_text.size() && is_white_space(byte_at(m_position)))
        ++m_position;
}

JsonToken JsonReader::peek()
{
    if (m_failed) return JsonToken::Invalid;
    skip_white_space();
    m_last = m_position;
    if (at_end()) return JsonToken::End;
    switch (byte_at(m_position)) {
    case '{':
        return JsonToken::ObjectStart;
    case '[':
        return JsonToken::ArrayStart;
    case '"':
        return JsonToken::String;
    case 't':
        return JsonToken::True;
    case 'f':
        return JsonToken::False;
    case 'n':
        return JsonToken::Null;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return JsonToken::Number;
    default:
        return JsonToken::Invalid;
    }
}

bool JsonReader::scan_literal(std::string_view literal)
{
    for (char expected : literal) {
        if (at_end()) return fail_eof("EOF while parsing a value");
        m_last = m_position;
        if (m_text[m_position] != expected) return fail(JsonErrorKind::Syntax, "expected ident");
        ++m_position;
    }
    return true;
}

bool JsonReader::read_null()
{
    if (m_failed) return false;
    return scan_literal("null");
}

bool JsonReader::read_bool(bool& value)
{
    if (m_failed) return false;
    if (!at_end() && m_text[m_position] == 't') {
        value = true;
        return scan_literal("true");
    }
    value = false;
    return scan_literal("false");
}

bool JsonReader::read_string(std::string& out)
{
    if (m_failed) return false;
    out.clear();
    return scan_string(&out);
}

bool JsonReader::scan_string(std::string* out)
{
    ++m_position; // the opening quote
    for (;;) {
        std::size_t run_start = m_position;
        while (m_position < m_text.size()) {
            unsigned char byte = byte_at(m_position);
            if (byte == '"' || byte == '\\' || byte < 0x20) break;
            if (byte >= 0x80) {
                if (!scan_utf8_sequence()) return false;
            } else {
                ++m_position;
            }
        }
        if (out != nullptr && m_position > run_start)
            out->append(m_text.data() + run_start, m_position - run_start);
        if (at_end()) return fail_eof("EOF while parsing a string");
        m_last = m_position;
        unsigned char byte = byte_at(m_position);
        if (byte == '"') {
            ++m_position;
            return true;
        }
        if (byte == '\\') {
            if (!scan_escape(out)) return false;
            continue;
        }
        return fail(
            JsonErrorKind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string");
    }
}

bool JsonReader::scan_utf8_sequence()
{
    const Utf8Sequence sequence = utf8_sequence_at(m_text, m_position);
    if (sequence.well_formed()) {
        m_position += sequence.length;
        return true;
    }
    if (sequence.truncated) {
        m_position += sequence.fault_at;
        return fail_eof("EOF while parsing a string");
    }
    // The error sits at the byte that broke the sequence.
    m_last = m_position + sequence.fault_at;
    return fail(JsonErrorKind::Syntax, "invalid UTF-8 in string");
}

bool JsonReader::scan_hex4(std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return fail_eof("EOF while parsing a string");
        m_last = m_position;
        unsigned char byte = byte_at(m_position);
        std::uint32_t digit = 0;
        if (byte >= '0' && byte <= '9')
            digit = byte - '0';
        else if (byte >= 'a' && byte <= 'f')
            digit = byte - 'a' + 10;
        else if (byte >= 'A' && byte <= 'F')
            digit = byte - 'A' + 10;
        else
            return fail(JsonErrorKind::Syntax, "invalid escape");
        value = value * 16 + digit;
        ++m_position;
    }
    return true;
}

bool JsonReader::scan_escape(std::string* out)
{
    ++m_position; // the backslash
    if (at_end()) return fail_eof("EOF while parsing a string");
    m_last = m_position;
    char decoded = 0;
    switch (m_text[m_position]) {
    case '"':
        decoded = '"';
        break;
    case '\\':
        decoded = '\\';
        break;
    case '/':
        decoded = '/';
        break;
    case 'b':
        decoded = '\b';
        break;
    case 'f':
        decoded = '\f';
        break;
    case 'n':
        decoded = '\n';
        break;
    case 'r':
        decoded = '\r';
        break;
    case 't':
        decoded = '\t';
        break;
    case 'u': {
        ++m_position;
        std::uint32_t unit = 0;
        if (!scan_hex4(unit)) return false;
        std::uint32_t scalar = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail(JsonErrorKind::Syntax, "lone surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A leading surrogate must be followed at once by the escape of a trailing one.
            for (char expected : std::string_view("\\u")) {
                if (at_end()) return fail_eof("EOF while parsing a string");
                m_last = m_position;
                if (m_text[m_position] != expected)
                    return fail(JsonErrorKind::Syntax, "lone surrogate in hex escape");
                ++m_position;
            }
            std::uint32_t trailing = 0;
            if (!scan_hex4(trailing)) return false;
            if (trailing < 0xDC00 || trailing > 0xDFFF)
                return fail(JsonErrorKind::Syntax, "lone surrogate in hex escape");
            scalar = 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00);
        }
        if (out != nullptr) append_utf8(*out, scalar);
        return true;
    }
    default:
        return fail(JsonErrorKind::Syntax, "invalid escape");
    }
    ++m_position;
    if (out != nullptr) out->push_back(decoded);
    return true;
}

bool JsonReader::scan_number(std::string_view& text, bool& is_integer)
{
    std::size_t start = m_position;
    auto digits = [&] {
        std::size_t first = m_position;
        while (m_position < m_text.size() && is_digit(byte_at(m_position)))
            ++m_position;
        return m_position > first;
    };
    auto invalid_here = [&] {
        if (at_end()) return fail_eof("EOF while parsing a value");
        m_last = m_position;
        return fail(JsonErrorKind::Syntax, "invalid number");
    };
    if (byte_at(m_position) == '-') ++m_position;
    if (at_end()) return invalid_here();
    if (byte_at(m_position) == '0') {
        ++m_position;
        if (m_position < m_text.size() && is_digit(byte_at(m_position)))
            return invalid_here(); // leading zero
    } else if (!digits()) {
        return invalid_here();
    }
    is_integer = true;
    if (m_position < m_text.size() && byte_at(m_position) == '.') {
        ++m_position;
        is_integer = false;
        if (!digits()) return invalid_here();
    }
    if (m_position < m_text.size() && (byte_at(m_position) == 'e' || byte_at(m_position) == 'E')) {
        ++m_position;
        is_integer = false;
        if (m_position < m_text.size() && (byte_at(m_position) == '+' || byte_at(m_position) == '-'))
            ++m_position;
        if (!digits()) return invalid_here();
    }
    text = m_text.substr(start, m_position - start);
    m_last = m_position - 1;
    return true;
}

bool JsonReader::read_number(JsonNumber& number)
{
    if (m_failed) return false;
    std::string_view text;
    bool is_integer = false;
    if (!scan_number(text, is_integer)) return false;
    number.text = text;
    if (is_integer) {
        bool negative = text.front() == '-';
        std::string_view digits = negative ? text.substr(1) : text;
        std::uint64_t magnitude = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (error == std::errc {} && end == digits.data() + digits.size()) {
            constexpr auto int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative || magnitude == 0) {
                number.kind = JsonNumber::Kind::Unsigned;
                number.unsigned_value = magnitude;
                number.signed_value = magnitude <= int64_max ? static_cast<std::int64_t>(magnitude) : 0;
                number.float_value = negative ? -0.0 : static_cast<double>(magnitude);
                return true;
            }
            if (magnitude <= int64_max + 1) {
                number.kind = JsonNumber::Kind::Negative;
                number.signed_value
                    = static_cast<std::int64_t>(0 - magnitude); // two's complement, INT64_MIN included
                number.float_value = -static_cast<double>(magnitude);
                return true;
            }
        }
        // Outside both integer ranges.
        double value = 0.0;
        auto [float_end, float_error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (float_error == std::errc::result_out_of_range)
            value = negative ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
        number.kind = JsonNumber::Kind::Wide;
        number.float_value = value;
        return true;
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (!magnitude_below_one(text)) return fail(JsonErrorKind::Syntax, "number out of range");
        value = text.front() == '-' ? -0.0 : 0.0;
    } else if (error != std::errc {} || end != text.data() + text.size()) {
        return fail(JsonErrorKind::Syntax, "invalid number");
    }
    number.kind = JsonNumber::Kind::Float;
    number.float_value = value;
    return true;
}

bool JsonReader::enter_object()
{
    if (m_failed) return false;
    m_last = m_position;
    ++m_position;
    if (++m_depth > m_options.nesting_limit)
        return fail(JsonErrorKind::RecursionLimit, "recursion limit exceeded");
    return true;
}

bool JsonReader::enter_array()
{
    return enter_object(); // the same step: one bracket, one level
}

bool JsonReader::step_in_container(char close, bool first, bool& closed)
{
    const bool in_object = close == '}';
    const std::string_view eof = in_object ? "EOF while parsing an object" : "EOF while parsing a list";
    skip_white_space();
    if (at_end()) return fail_eof(eof);
    m_last = m_position;
    unsigned char byte = byte_at(m_position);
    closed = byte == close;
    if (closed) {
        ++m_position;
        return true;
    }
    if (first) return true;
    if (byte != ',')
        return fail(JsonErrorKind::Syntax, in_object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++m_position;
    skip_white_space();
    if (at_end()) return fail_eof(eof);
    m_last = m_position;
    if (byte_at(m_position) == close) return fail(JsonErrorKind::TrailingComma, "trailing comma");
    return true;
}

bool JsonReader::scan_key_and_colon(std::string_view& raw)
{
    m_last = m_position;
    if (byte_at(m_position) != '"') return fail(JsonErrorKind::Syntax, "key must be a string");
    std::size_t key_start = m_position + 1;
    if (!scan_string(nullptr)) return false;
    raw = m_text.substr(key_start, m_position - 1 - key_start);
    skip_white_space();
    if (at_end()) return fail_eof("EOF while parsing an object");
    m_last = m_position;
    if (byte_at(m_position) != ':') return fail(JsonErrorKind::Syntax, "expected `:`");
    ++m_position;
    return true;
}

bool JsonReader::next_member(JsonCursor& cursor, bool& has_member, std::string_view& key)
{
    if (m_failed) return false;
    bool closed = false;
    if (!step_in_container('}', cursor.first, closed)) return false;
    has_member = !closed;
    if (closed) return true;
    cursor.first = false;
    std::string_view raw;
    if (!scan_key_and_colon(raw)) return false;
    // Keys without escapes are looked at in place; the rare escaped key is decoded (it was
    // checked by the scan already).
    const std::size_t key_end = static_cast<std::size_t>(raw.data() - m_text.data()) + raw.size();
    if (raw.find('\\') == std::string_view::npos) {
        key = raw;
    } else {
        const std::size_t after_colon = m_position;
        m_position = key_end - raw.size() - 1;
        m_key_buffer.clear();
        if (!scan_string(&m_key_buffer)) return false;
        m_position = after_colon;
        key = m_key_buffer;
    }
    // Duplicate and unknown keys are reported at the key's closing quote.
    m_last = key_end;
    return true;
}

bool JsonReader::next_element(JsonCursor& cursor, bool& has_element)
{
    if (m_failed) return false;
    bool closed = false;
    if (!step_in_container(']', cursor.first, closed)) return false;
    has_element = !closed;
    cursor.first = false;
    return true;
}

bool JsonReader::close_array_exactly()
{
    if (m_failed) return false;
    skip_white_space();
    if (at_end()) return fail_eof("EOF while parsing a list");
    m_last = m_position;
    unsigned char byte = byte_at(m_position);
    if (byte == ']') {
        ++m_position;
        return true;
    }
    if (byte == ',') {
        ++m_position;
        skip_white_space();
        m_last = m_position;
        if (!at_end() && byte_at(m_position) == ']')
            return fail(JsonErrorKind::TrailingComma, "trailing comma");
    }
    return fail(JsonErrorKind::TrailingCharacters, "trailing characters");
}

bool JsonReader::close_object_exactly()
{
    if (m_failed) return false;
    skip_white_space();
    if (at_end()) return fail_eof("EOF while parsing an object");
    m_last = m_position;
    if (byte_at(m_position) != '}') return fail(JsonErrorKind::Syntax, "expected value");
    ++m_position;
    return true;
}

bool JsonReader::skip_value()
{
    if (m_failed) return false;
    // One byte per open container; the heap holds it, so any depth costs no stack.
    m_skip_stack.clear();
    for (;;) {
        // A value.
        bool opened = false;
        switch (peek()) {
        case JsonToken::ObjectStart:
        case JsonToken::ArrayStart:
            m_skip_stack.push_back(m_text[m_position]);
            if (m_options.limit_skipped_nesting && m_depth + m_skip_stack.size() > m_options.nesting_limit)
                return fail(JsonErrorKind::RecursionLimit, "recursion limit exceeded");
            ++m_position;
            opened = true;
            break;
        case JsonToken::String:
            if (!scan_string(nullptr)) return false;
            break;
        case JsonToken::Number: {
            std::string_view text;
            bool is_integer = false;
            if (!scan_number(text, is_integer)) return false;
            break;
        }
        case JsonToken::True:
            if (!scan_literal("true")) return false;
            break;
        case JsonToken::False:
            if (!scan_literal("false")) return false;
            break;
        case JsonToken::Null:
            if (!scan_literal("null")) return false;
            break;
        case JsonToken::End:
            return fail_eof("EOF while parsing a value");
        case JsonToken::Invalid:
            return fail(JsonErrorKind::Syntax, "expected value");
        }

        // Close finished containers until one wants another member or element.
        for (;;) {
            if (m_skip_stack.empty()) return true;
            bool closed = false;
            if (!step_in_container(m_skip_stack.back() == '{' ? '}' : ']', opened, closed)) return false;
            opened = false;
            if (!closed) break;
            m_skip_stack.pop_back();
        }
        if (m_skip_stack.back() == '{') {
            std::string_view key;
            if (!scan_key_and_colon(key)) return false;
        }
    }
}

bool JsonReader::finish()
{
    if (m_failed) return false;
    skip_white_space();
    if (at_end()) return true;
    m_last = m_position;
    return fail(JsonErrorKind::TrailingCharacters, "trailing characters");
}

bool JsonReader::fail_eof(std::string_view what)
{
    m_last = m_text.size();
    return fail(JsonErrorKind::Syntax, std::string(what));
}

bool JsonReader::fail(JsonErrorKind kind, std::string text)
{
    if (!record(kind, std::move(text))) return false;
    if (m_text.empty()) {
        m_error.line = 1;
        m_error.column = 0;
        return false;
    }
    std::size_t at = std::min(m_last, m_text.size() - 1);
    std::string_view before = m_text.substr(0, at);
    m_error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    m_error.column = at - line_start + 1;
    return false;
}

std::string JsonReader::describe_string(std::string_view text) const
{
    if (m_options.quote_input_text) return "string " + json_text::quoted(text);
    return "string (" + std::to_string(text.size()) + " bytes)";
}

std::string JsonReader::describe_name(std::string_view text) const
{
    if (m_options.quote_input_text) return json_text::quoted_name(text);
    return json_text::concat({ "(", std::to_string(text.size()), " bytes)" });
}

std::string JsonReader::describe_number(const JsonNumber& number) const
{
    if (!m_options.quote_input_text) {
        const bool integer = number.kind != JsonNumber::Kind::Float;
        return json_text::concat(
            { integer ? "integer (" : "floating point (", std::to_string(number.text.size()), " bytes)" });
    }
    switch (number.kind) {
    case JsonNumber::Kind::Wide:
        return json_text::concat({ "integer `", excerpt_head(number.text), "`", excerpt_tail(number.text) });
    case JsonNumber::Kind::Unsigned:
        return json_text::concat({ "integer `", std::to_string(number.unsigned_value), "`" });
    case JsonNumber::Kind::Negative:
        return json_text::concat({ "integer `", std::to_string(number.signed_value), "`" });
    case JsonNumber::Kind::Float:
        return json_text::concat({ "floating point `", float_text(number.float_value), "`" });
    }
    return {};
}

bool JsonReader::fail_invalid_type(std::string_view expected)
{
    if (m_failed) return false;
    std::string found;
    switch (peek()) {
    case JsonToken::Null:
        if (!read_null()) return false;
        found = "null";
        break;
    case JsonToken::True:
    case JsonToken::False: {
        bool value = false;
        if (!read_bool(value)) return false;
        found = value ? "boolean `true`" : "boolean `false`";
        break;
    }
    case JsonToken::Number: {
        JsonNumber number;
        if (!read_number(number)) return false;
        found = describe_number(number);
        break;
    }
    case JsonToken::String: {
        std::string text;
        if (!read_string(text)) return false;
        found = describe_string(text);
        break;
    }
    case JsonToken::ObjectStart:
        found = "map";
        break;
    case JsonToken::ArrayStart:
        found = "sequence";
        break;
    case JsonToken::End:
        return fail_eof("EOF while parsing a value");
    case JsonToken::Invalid:
        return fail(JsonErrorKind::Syntax, "expected value");
    }
    return fail_invalid_type_found(std::move(found), expected);
}

} // namespace velmora::model
