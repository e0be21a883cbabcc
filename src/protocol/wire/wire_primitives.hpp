#pragma once
// The readers of single values that every record and message reader is made of: scalars,
// texts, byte sequences, field keys and variant identifiers, each accepting exactly the forms
// the protocol allows and refusing the rest with its error text.

#include "model/record.hpp"
#include "protocol/wire/msgpack_reader.hpp"

#include <bit>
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

// Every reader below takes a value in its usual form straight from the bytes, inline; any other
// form, and every failure, goes the general way (the `..._any_form` functions).

bool read_bool_any_form(MsgpackReader& reader, bool& out);
inline bool read_bool(MsgpackReader& reader, bool& out)
{
    const auto bytes = reader.ahead();
    if (!bytes.empty() && (bytes[0] == msgpack::false_value || bytes[0] == msgpack::true_value)) {
        out = bytes[0] == msgpack::true_value;
        reader.advance(1);
        return true;
    }
    return read_bool_any_form(reader, out);
}

inline std::uint64_t load_big_endian(const std::uint8_t* bytes, unsigned size)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

bool read_f64_any_form(MsgpackReader& reader, double& out);
inline bool read_f64(MsgpackReader& reader, double& out)
{
    const auto bytes = reader.ahead();
    if (bytes.size() >= 9 && bytes[0] == msgpack::float64) {
        out = std::bit_cast<double>(load_big_endian(bytes.data() + 1, 8));
        reader.advance(9);
        return true;
    }
    return read_f64_any_form(reader, out);
}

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
    // Positive fixint and the unsigned forms whose value fits.
    const auto bytes = reader.ahead();
    if (!bytes.empty()) {
        const std::uint8_t marker = bytes[0];
        if (marker <= msgpack::positive_fixint_max) {
            out = static_cast<T>(marker);
            reader.advance(1);
            return true;
        }
        if (marker >= msgpack::uint8 && marker <= msgpack::uint64) {
            const unsigned size = 1u << (marker - msgpack::uint8);
            if (bytes.size() > size) {
                const std::uint64_t value = load_big_endian(bytes.data() + 1, size);
                if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    out = static_cast<T>(value);
                    reader.advance(1 + size);
                    return true;
                }
            }
        }
    }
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

// Names are short: compared in place, without a call to memcmp.
inline bool same_name(std::string_view name, std::string_view key)
{
    if (name.size() != key.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] != key[i]) return false;
    return true;
}

// The position of the name equal to `key` byte for byte, names.size() when none is; the one at
// `likely` is tried first (a writer puts fields in their order, so the next one is usually it).
inline std::size_t match_name(
    std::span<const std::string_view> names, std::string_view key, std::size_t likely = 0)
{
    if (likely < names.size() && same_name(names[likely], key)) return likely;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i], key)) return i;
    return names.size();
}

// A name given as fixstr, whole in the input: its position in `names` (names.size() when it
// names none) and its length with the marker; a length of 0 when the item is in another form.
inline std::size_t quick_name(const MsgpackReader& reader, std::span<const std::string_view> names,
    std::size_t likely, std::size_t& index)
{
    const auto bytes = reader.ahead();
    if (bytes.empty() || bytes[0] < msgpack::fixstr_base || bytes[0] > 0xbf) return 0;
    const std::size_t length = bytes[0] & 0x1fu;
    if (bytes.size() <= length) return 0;
    index = match_name(
        names, std::string_view(reinterpret_cast<const char*>(bytes.data() + 1), length), likely);
    return 1 + length;
}

// A field key: text or bin compared byte for byte with `names`, or an unsigned position.
// `index` is names.size() for a key that names no field (its value is then skipped). `likely`
// is the field expected here.
bool read_field_key_any_form(
    MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index);
inline bool read_field_key(MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index,
    std::size_t likely = 0)
{
    if (const std::size_t taken = quick_name(reader, names, likely, index)) {
        reader.advance(taken);
        return true;
    }
    return read_field_key_any_form(reader, names, index);
}

// A variant identifier: a name as text or bin, or a position below names.size().
bool read_variant_identifier_any_form(
    MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index);
inline bool read_variant_identifier(
    MsgpackReader& reader, std::span<const std::string_view> names, std::size_t& index)
{
    // An unknown name fails the general way, which reports it.
    if (const std::size_t taken = quick_name(reader, names, 0, index); taken > 0 && index < names.size()) {
        reader.advance(taken);
        return true;
    }
    return read_variant_identifier_any_form(reader, names, index);
}

// The head of an enum value: a one-entry map whose key is the identifier (its value, the
// variant's data, is read next), or a bare identifier. The map spends no nesting level.
struct VariantHead {
    std::size_t index = 0;
    bool in_map = false;
};
bool read_variant_head_any_form(
    MsgpackReader& reader, std::span<const std::string_view> names, VariantHead& out);
inline bool read_variant_head(
    MsgpackReader& reader, std::span<const std::string_view> names, VariantHead& out)
{
    const auto bytes = reader.ahead();
    if (!bytes.empty() && bytes[0] == msgpack::fixmap_base + 1) {
        reader.advance(1);
        out.in_map = true;
        return read_variant_identifier(reader, names, out.index);
    }
    return read_variant_head_any_form(reader, names, out);
}

// The value of a unit variant in the map form: nil, or a wrong marker.
bool read_unit_value_any_form(MsgpackReader& reader);
inline bool read_unit_value(MsgpackReader& reader)
{
    const auto bytes = reader.ahead();
    if (!bytes.empty() && bytes[0] == msgpack::nil) {
        reader.advance(1);
        return true;
    }
    return read_unit_value_any_form(reader);
}

// A data-carrying variant given bare: "invalid type: unit variant, expected struct variant".
bool refuse_bare_variant(MsgpackReader& reader, VariantShape shape);

// Reads a whole enum value of a data-less or data-carrying variant. For a unit variant given as
// a map, its nil; for a data variant given bare, the refusal. Returns true with `needs_data` set
// when the caller must now read the variant's data.
inline bool read_variant_start(MsgpackReader& reader, std::span<const std::string_view> names,
    std::span<const VariantShape> shapes, std::size_t& index, bool& needs_data)
{
    VariantHead head;
    if (!read_variant_head(reader, names, head)) return false;
    index = head.index;
    const VariantShape shape = shapes[head.index];
    if (shape == VariantShape::Unit) {
        needs_data = false;
        return !head.in_map || read_unit_value(reader);
    }
    if (!head.in_map) return refuse_bare_variant(reader, shape);
    needs_data = true;
    return true;
}

} // namespace velmora::protocol
