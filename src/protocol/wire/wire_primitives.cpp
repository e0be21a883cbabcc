#include "protocol/wire/wire_primitives.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace velmora::protocol {

using msgpack::Family;

namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

bool fail_invalid_type(MsgpackReader& reader, std::string_view found, std::string_view expected)
{
    return reader.fail(DecodeErrorKind::InvalidType, decode_text::invalid_type(found, expected));
}

} // namespace

bool refuse_item(MsgpackReader& reader, std::uint8_t marker, std::string_view expected, RefusalLevel level)
{
    const Family family = msgpack::family_of(marker);
    if (msgpack::is_scalar(family)) {
        Scalar scalar;
        if (!reader.read_scalar(marker, scalar)) return false;
        return fail_invalid_type(reader, scalar.describe(), expected);
    }
    switch (family) {
    case Family::Str: {
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        const std::string_view text = as_text(bytes);
        if (!is_valid_utf8(text)) return reader.fail(DecodeErrorKind::Utf8, decode_text::invalid_utf8(text));
        return fail_invalid_type(reader, decode_text::found_string(text), expected);
    }
    case Family::Bin: {
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        return fail_invalid_type(reader, decode_text::byte_array, expected);
    }
    case Family::Array:
    case Family::Map:
    case Family::Ext:
        if (level == RefusalLevel::Spent && !reader.enter_level()) return false;
        return fail_invalid_type(reader, found_container(family), expected);
    default:
        return reader.fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
    }
}

namespace {

// Takes the marker of a value expected to be a scalar; containers, texts and ext fail as a
// wrong marker, as every number or boolean field refuses them.
bool read_scalar_item(MsgpackReader& reader, Scalar& out)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    if (!msgpack::is_scalar(msgpack::family_of(marker)))
        return reader.fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
    return reader.read_scalar(marker, out);
}

} // namespace

bool read_bool_any_form(MsgpackReader& reader, bool& out)
{
    Scalar scalar;
    if (!read_scalar_item(reader, scalar)) return false;
    if (scalar.kind != Scalar::Kind::Boolean)
        return fail_invalid_type(reader, scalar.describe(), "a boolean");
    out = scalar.boolean;
    return true;
}

bool read_f64_any_form(MsgpackReader& reader, double& out)
{
    Scalar scalar;
    if (!read_scalar_item(reader, scalar)) return false;
    switch (scalar.kind) {
    case Scalar::Kind::Float32:
    case Scalar::Kind::Float64:
        out = scalar.float_value;
        return true;
    case Scalar::Kind::Unsigned:
        out = static_cast<double>(scalar.unsigned_value);
        return true;
    case Scalar::Kind::Signed:
        out = static_cast<double>(scalar.signed_value);
        return true;
    default:
        return fail_invalid_type(reader, scalar.describe(), "f64");
    }
}

bool read_integer_item(MsgpackReader& reader, std::string_view expected, Scalar& out)
{
    if (!read_scalar_item(reader, out)) return false;
    if (!out.is_integer()) return fail_invalid_type(reader, out.describe(), expected);
    return true;
}

bool read_text(MsgpackReader& reader, std::string& out)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (family != Family::Str && family != Family::Bin)
        return refuse_item(reader, marker, "a string", RefusalLevel::Free);
    std::span<const std::uint8_t> bytes;
    if (!reader.read_str_or_bin(marker, bytes)) return false;
    const std::string_view text = as_text(bytes);
    if (!is_valid_utf8(text)) {
        // A str is text by its form; a bin only holds text when its bytes are text.
        if (family == Family::Str) return reader.fail(DecodeErrorKind::Utf8, decode_text::invalid_utf8(text));
        return reader.fail(
            DecodeErrorKind::InvalidValue, decode_text::invalid_value(decode_text::byte_array, "a string"));
    }
    out.assign(text);
    return true;
}

bool read_byte_sequence(MsgpackReader& reader, std::vector<std::uint8_t>& out)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (family == Family::Bin) {
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (family != Family::Array) return refuse_item(reader, marker, "a sequence", RefusalLevel::Free);
    std::uint32_t count = 0;
    if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
    if (!reader.read_byte_elements(count, out)) return false;
    reader.leave_level();
    return true;
}

bool read_fixed_bytes(MsgpackReader& reader, std::span<std::uint8_t> out, std::string_view expected)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (family == Family::Bin) {
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        if (bytes.size() < out.size())
            return reader.fail(
                DecodeErrorKind::InvalidLength, decode_text::invalid_length(bytes.size(), expected));
        std::copy_n(bytes.begin(), out.size(), out.begin());
        return true;
    }
    if (family != Family::Array) return refuse_item(reader, marker, expected, RefusalLevel::Free);
    std::uint32_t count = 0;
    if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
    const std::uint32_t wanted = static_cast<std::uint32_t>(out.size());
    if (!reader.read_byte_elements(out.first(std::min(count, wanted)))) return false;
    if (count < wanted)
        return reader.fail(DecodeErrorKind::InvalidLength, decode_text::invalid_length(count, expected));
    if (count > wanted)
        return reader.fail(DecodeErrorKind::LengthError, decode_text::length_mismatch(wanted));
    reader.leave_level();
    return true;
}

bool read_field_key_any_form(
    MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (family == Family::Str || family == Family::Bin) {
        // Compared as bytes: a key that is not UTF-8 simply names no field (every name is ASCII).
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        index = match_name(names, as_text(bytes));
        return true;
    }
    if (family == Family::Unsigned) {
        Scalar scalar;
        if (!reader.read_scalar(marker, scalar)) return false;
        index = static_cast<std::size_t>(std::min<std::uint64_t>(scalar.unsigned_value, names.size()));
        return true;
    }
    return refuse_item(reader, marker, "field identifier", RefusalLevel::Spent);
}

bool read_variant_identifier_any_form(
    MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (family == Family::Str || family == Family::Bin) {
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        const std::string_view name = as_text(bytes);
        index = match_name(names, name);
        if (index < names.size()) return true;
        if (family == Family::Bin)
            return reader.fail(DecodeErrorKind::UnknownVariant,
                decode_text::unknown_variant(name, names, decode_text::NameBytes::Lossy));
        if (!is_valid_utf8(name)) return reader.fail(DecodeErrorKind::Utf8, decode_text::invalid_utf8(name));
        return reader.fail(DecodeErrorKind::UnknownVariant, decode_text::unknown_variant(name, names));
    }
    if (family == Family::Unsigned) {
        Scalar scalar;
        if (!reader.read_scalar(marker, scalar)) return false;
        if (scalar.unsigned_value >= names.size())
            return reader.fail(DecodeErrorKind::InvalidValue,
                decode_text::invalid_value(
                    scalar.describe(), "variant index 0 <= i < " + std::to_string(names.size())));
        index = static_cast<std::size_t>(scalar.unsigned_value);
        return true;
    }
    return refuse_item(reader, marker, "variant identifier", RefusalLevel::Spent);
}

bool read_variant_head_any_form(
    MsgpackReader& reader, std::span<const std::string_view> names, VariantHead& out)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    if (msgpack::family_of(marker) == Family::Map) {
        std::uint32_t count = 0;
        if (!reader.read_length(marker, count)) return false;
        if (count != 1) return reader.fail(DecodeErrorKind::LengthError, decode_text::length_mismatch(count));
        out.in_map = true;
    } else {
        reader.hold(marker);
        out.in_map = false;
    }
    return read_variant_identifier(reader, names, out.index);
}

bool read_unit_value_any_form(MsgpackReader& reader)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    if (marker != msgpack::nil)
        return reader.fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
    return true;
}

bool refuse_bare_variant(MsgpackReader& reader, VariantShape shape)
{
    return fail_invalid_type(reader, decode_text::unit_variant,
        shape == VariantShape::Struct ? "struct variant" : "newtype variant");
}

} // namespace velmora::protocol
