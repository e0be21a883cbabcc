#include "protocol/wire/decode_error.hpp"

#include "base/float_text.hpp"
#include "base/text_excerpt.hpp"
#include "base/utf8.hpp"
#include "protocol/wire/msgpack_marker.hpp"

#include <cmath>
#include <fmt/format.h>

namespace velmora::protocol {

std::string_view decode_error_kind_name(DecodeErrorKind kind)
{
    switch (kind) {
    case DecodeErrorKind::Truncated:
        return "truncated input";
    case DecodeErrorKind::WrongMarker:
        return "wrong marker";
    case DecodeErrorKind::InvalidType:
        return "invalid type";
    case DecodeErrorKind::InvalidValue:
        return "invalid value";
    case DecodeErrorKind::InvalidLength:
        return "invalid length";
    case DecodeErrorKind::LengthError:
        return "length error";
    case DecodeErrorKind::MissingField:
        return "missing field";
    case DecodeErrorKind::DuplicateField:
        return "duplicate field";
    case DecodeErrorKind::UnknownVariant:
        return "unknown variant";
    case DecodeErrorKind::Utf8:
        return "invalid utf8";
    case DecodeErrorKind::DepthLimit:
        return "nesting limit";
    case DecodeErrorKind::OutOfMemory:
        return "out of memory";
    }
    return "decode error";
}

namespace decode_text {

std::string truncated_marker()
{
    return "IO error while reading marker: failed to fill whole buffer";
}

std::string truncated_data()
{
    return "IO error while reading data: failed to fill whole buffer";
}

std::string truncated_bytes()
{
    return "IO error while reading data: unexpected end of file";
}

std::string wrong_marker(std::uint8_t marker)
{
    return fmt::format("wrong msgpack marker {}", msgpack::marker_name(marker));
}

std::string invalid_type(std::string_view found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected)
{
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::uint64_t position, std::string_view expected)
{
    return fmt::format("invalid length {}, expected {}", position, expected);
}

std::string length_mismatch(std::uint64_t expected)
{
    return fmt::format("array had incorrect length, expected {}", expected);
}

std::string missing_field(std::string_view name)
{
    return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name)
{
    return fmt::format("duplicate field `{}`", name);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names, NameBytes bytes)
{
    const std::string_view head = excerpt_head(name);
    std::string text = fmt::format("unknown variant `{}`{}, ",
        bytes == NameBytes::Lossy ? utf8_lossy(head) : std::string(head), excerpt_tail(name));
    switch (names.size()) {
    case 0:
        text += "there are no variants";
        break;
    case 1:
        text += fmt::format("expected `{}`", names[0]);
        break;
    case 2:
        text += fmt::format("expected `{}` or `{}`", names[0], names[1]);
        break;
    default:
        text += "expected one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) text += ", ";
            text += fmt::format("`{}`", names[i]);
        }
    }
    return text;
}

std::string invalid_utf8(std::string_view bytes)
{
    auto fault = find_utf8_fault(bytes);
    return "string found to be invalid utf8: " + (fault ? describe_utf8_fault(*fault) : std::string());
}

std::string depth_limit()
{
    return "depth limit exceeded";
}

std::string out_of_memory()
{
    return "out of memory while decoding";
}

std::string found_boolean(bool value)
{
    return value ? "boolean `true`" : "boolean `false`";
}

std::string found_unsigned(std::uint64_t value)
{
    return fmt::format("integer `{}`", value);
}

std::string found_signed(std::int64_t value)
{
    return fmt::format("integer `{}`", value);
}

std::string found_float(double value)
{
    std::string text;
    if (std::isnan(value))
        text = "NaN";
    else if (std::isinf(value))
        text = value < 0 ? "-inf" : "inf";
    else
        text = float_text(value);
    return fmt::format("floating point `{}`", text);
}

std::string found_string(std::string_view text)
{
    // Quoted with escapes, so a peer's text cannot break the line it is logged on.
    auto escape = [](std::string_view part) {
        std::string out;
        for (char c : part) {
            auto byte = static_cast<unsigned char>(c);
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", byte);
                else
                    out += c;
            }
        }
        return out;
    };
    auto quoted = escaped_excerpt(text, escape);
    return "string \"" + quoted.head + "\"" + quoted.tail;
}

} // namespace decode_text

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes)
{
    if (is_valid_utf8(bytes)) return std::nullopt;
    std::size_t offset = 0;
    while (decode_utf8_at(bytes, offset)) { }
    // `offset` is the start of the first ill-formed sequence; how much of it looked valid is the
    // length of the error (a byte that is no lead byte counts as one).
    const Utf8Sequence sequence = utf8_sequence_at(bytes, offset);
    if (sequence.truncated) return Utf8Fault { offset, 0 };
    return Utf8Fault { offset, sequence.fault_at == 0 ? std::size_t { 1 } : sequence.fault_at };
}

std::string describe_utf8_fault(const Utf8Fault& fault)
{
    if (fault.error_length == 0)
        return fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to);
    return fmt::format(
        "invalid utf-8 sequence of {} bytes from index {}", fault.error_length, fault.valid_up_to);
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    while (!bytes.empty()) {
        auto fault = find_utf8_fault(bytes);
        if (!fault) {
            out += bytes;
            break;
        }
        out += bytes.substr(0, fault->valid_up_to);
        out += "\xef\xbf\xbd";
        if (fault->error_length == 0) break;
        bytes.remove_prefix(fault->valid_up_to + fault->error_length);
    }
    return out;
}

} // namespace velmora::protocol
