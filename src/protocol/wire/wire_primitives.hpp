#pragma once
// The readers of single values that every record and message reader is made of: scalars,
// texts, byte sequences, field keys and variant identifiers, each accepting exactly the forms
// the protocol allows and refusing the rest with its error text.

#include "model/record.hpp"
#include "protocol/wire/msgpack_reader.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::protocol {

// What a data-carrying enum's variant holds: nothing, one value, or named fields.
enum class VariantShape : std::uint8_t { Unit, Newtype, Struct };

// Whether refusing an array, map or ext value spends a nesting level first (it does where a
// record, a field key or a variant identifier is expected, so at the limit the nesting error
// wins).
enum class RefusalLevel : bool { Free, Spent };

// Refuses the item whose marker was taken, where `expected` is expected: scalars and texts are
// read first (payload first, then the type error with the value found; a text that is not
// UTF-8 fails as such), bin is read and refused, containers and ext are refused unread, 0xc1
// fails as a wrong marker.
bool refuse_item(MsgpackReader& reader, std::uint8_t marker, std::string_view expected, RefusalLevel level);

bool read_bool(MsgpackReader& reader, bool& out);
bool read_f64(MsgpackReader& reader, double& out);

// An integer item in any form; non-scalars fail as a wrong marker, other scalars as a type error
// naming `expected`.
bool read_integer_item(MsgpackReader& reader, std::string_view expected, Scalar& out);

// The same kind names as the JSON readers ("u32", "i64").
template <std::integral T> constexpr std::string_view integer_expecting()
{
    return model::expecting_integer<T>();
}

// Converts an integer item when its whole value lies in T's range (signedness comes from the
// item's form, the range test from its value); otherwise an invalid value naming T.
template <std::integral T> bool integer_in_range(MsgpackReader& reader, const Scalar& item, T& out)
{
    bool fits;
    if (item.kind == Scalar::Kind::Unsigned) {
        fits = item.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        if (fits) out = static_cast<T>(item.unsigned_value);
    } else {
        const std::int64_t value = item.signed_value;
        if constexpr (std::is_signed_v<T>)
            fits = value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
        else
            fits = value >= 0 && static_cast<std::uint64_t>(value) <= std::numeric_limits<T>::max();
        if (fits) out = static_cast<T>(value);
    }
    if (fits) return true;
    return reader.fail(
        DecodeErrorKind::InvalidValue, decode_text::invalid_value(item.describe(), integer_expecting<T>()));
}

template <std::integral T> bool read_integer(MsgpackReader& reader, T& out)
{
    Scalar item;
    return read_integer_item(reader, integer_expecting<T>(), item) && integer_in_range(reader, item, out);
}

// A text: str or bin whose bytes are valid UTF-8.
bool read_text(MsgpackReader& reader, std::string& out);

// A byte sequence: an array of integers 0..255 in any integer form, or bin taken as it is.
bool read_byte_sequence(MsgpackReader& reader, std::vector<std::uint8_t>& out);

// Exactly out.size() bytes: an array of that many integers 0..255, or a bin of at least that
// many bytes (the first ones are taken). `expected` is "an array of length 16" and the like.
bool read_fixed_bytes(MsgpackReader& reader, std::span<std::uint8_t> out, std::string_view expected);

// A field key: text or bin compared byte for byte with `names`, or an unsigned position.
// `index` is names.size() for a key that names no field (its value is then skipped).
bool read_field_key(MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index);

// A variant identifier: a name as text or bin, or a position below names.size().
bool read_variant_identifier(
    MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index);

// The head of an enum value: a one-entry map whose key is the identifier (its value, the
// variant's data, is read next), or a bare identifier. The map spends no nesting level.
struct VariantHead {
    std::size_t index = 0;
    bool in_map = false;
};
bool read_variant_head(MsgpackReader& reader, std::span<const std::string_view> names, VariantHead& out);

// The value of a unit variant in the map form: nil, or a wrong marker.
bool read_unit_value(MsgpackReader& reader);

// A data-carrying variant given bare: "invalid type: unit variant, expected struct variant".
bool refuse_bare_variant(MsgpackReader& reader, VariantShape shape);

// Reads a whole enum value of a data-less or data-carrying variant. For a unit variant given as
// a map, its nil; for a data variant given bare, the refusal. Returns true with `needs_data` set
// when the caller must now read the variant's data.
bool read_variant_start(MsgpackReader& reader, std::span<const std::string_view> names,
    std::span<const VariantShape> shapes, std::size_t& index, bool& needs_data);

} // namespace velmora::protocol
