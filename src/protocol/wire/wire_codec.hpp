#pragma once
// The MessagePack form of every value of the message set, derived from the record table.
//
// Writing gives the one canonical form: records as maps keyed by field name in declaration
// order (keys left out only where the field's Omit rule says so), absent optional values as
// nil, byte sequences as integer arrays, shortest integers, float 64, unit variants as their
// bare name and data-carrying variants as a one-entry map from the name to the data.
//
// Reading accepts every form the protocol allows: records as maps (keys by name as text or
// bin, or by position; unknown keys skipped), as arrays in field order or as bin read as one
// unsigned element per byte; integers in any form whose value fits; text as str or bin; byte
// sequences as integer arrays or bin; enums bare or as one-entry maps.
//
// Field types: bool, the integer types, double, std::string, std::optional<T>,
// std::vector<std::uint8_t> (a byte sequence), std::array<std::uint8_t, N> (exactly N bytes),
// std::vector<T> (a list), records (model::RecordDefinition), unit enums
// (model::EnumDefinition), data-carrying enums over std::variant (UnionDefinition below), and
// any type with a WireCodec specialisation.
//
// A type of its own wire form specialises WireCodec:
//
//   template <> struct WireCodec<Key> {
//       static void write(MsgpackWriter&, const Key&);
//       static bool read(MsgpackReader&, Key&);    // false after reader.fail(...)
//       static std::string expecting();            // "enum Key"
//   };
//
// A data-carrying enum is a std::variant whose alternative index is the variant's position,
// described by a UnionDefinition:
//
//   template <> struct UnionDefinition<RemoteInput> {
//       static constexpr std::string_view name = "RemoteInput";         // "enum RemoteInput"
//       static constexpr auto& names = model::EnumDefinition<RemoteInputKind>::names;
//       static constexpr std::array shapes{VariantShape::Struct, ..., VariantShape::Unit};
//   };
//
// A Unit alternative is an empty struct; a Newtype alternative is the carried value itself; a
// Struct alternative is a record whose RecordDefinition name is "variant Enum::Variant".

#include "base/error.hpp"
#include "model/record.hpp"
#include "protocol/wire/msgpack_reader.hpp"
#include "protocol/wire/msgpack_writer.hpp"
#include "protocol/wire/wire_primitives.hpp"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::protocol {

template <typename T> struct WireCodec;

template <typename T>
concept CustomWireCodec = requires(MsgpackWriter& writer, MsgpackReader& reader, const T& value, T& out)
{
    WireCodec<T>::write(writer, value);
    {
        WireCodec<T>::read(reader, out)
        } -> std::same_as<bool>;
    {
        WireCodec<T>::expecting()
        } -> std::convertible_to<std::string>;
};

template <typename V> struct UnionDefinition;

template <typename V>
concept WireUnion = requires
{
    {
        UnionDefinition<V>::name
        } -> std::convertible_to<std::string_view>;
    UnionDefinition<V>::names;
    UnionDefinition<V>::shapes;
};

namespace detail {

template <typename T> inline constexpr bool is_byte_array_v = false;
template <std::size_t N> inline constexpr bool is_byte_array_v<std::array<std::uint8_t, N>> = true;

template <typename T>
concept ByteSequence = std::same_as<T, std::vector<std::uint8_t>>;

template <typename T>
concept List = model::is_vector_v<T> && !ByteSequence<T>;

template <typename T>
concept UnitEnum = model::NamedEnum<T> && std::is_enum_v<T>;

} // namespace detail

// The expecting text that names T in type errors ("a string", "u16", "struct GroupState" ...).
template <typename T> std::string expecting_text();

template <typename T> void write_value(MsgpackWriter& writer, const T& value);

// Reads one T into `out`, which must be default-constructed (defaulted fields keep the value
// the struct's initialisers gave them). False after the reader recorded the error.
template <typename T> [[nodiscard]] bool read_value(MsgpackReader& reader, T& out);

// T from one byte of a bin value offered as an array: numbers take the byte's value, every
// other type refuses it.
template <typename T> [[nodiscard]] bool read_from_byte(MsgpackReader& reader, std::uint8_t byte, T& out);

namespace detail {

// ---- records

template <model::Record T> using FieldReader = bool (*)(MsgpackReader&, T&);
template <model::Record T> using FieldByteReader = bool (*)(MsgpackReader&, std::uint8_t, T&);

template <model::Record T, std::size_t I> bool read_field(MsgpackReader& reader, T& out)
{
    return read_value(reader, model::field_at<T, I>.get(out));
}

template <model::Record T, std::size_t I>
bool read_field_from_byte(MsgpackReader& reader, std::uint8_t byte, T& out)
{
    return read_from_byte(reader, byte, model::field_at<T, I>.get(out));
}

template <model::Record T> struct RecordTables {
    static constexpr std::size_t count = model::field_count<T>;
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<FieldReader<T>, count> { &read_field<T, I>... };
    }
    (std::make_index_sequence<count> {});
    static constexpr auto byte_readers = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<FieldByteReader<T>, count> { &read_field_from_byte<T, I>... };
    }
    (std::make_index_sequence<count> {});
    static constexpr auto has_default = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<bool, count> { model::field_at<T, I>.has_default()... };
    }
    (std::make_index_sequence<count> {});
    static constexpr auto may_be_missing = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<bool, count> { model::field_at<T, I>.may_be_missing()... };
    }
    (std::make_index_sequence<count> {});
};

// Records and unions up to this many fields or alternatives pick the reader of one by a branch
// each rather than a call through a table, so that the compiler can inline them; larger ones
// keep the table, whose code stays one copy.
inline constexpr std::size_t inline_dispatch_limit = 8;

template <std::size_t Count, typename Read> bool read_by_index(std::size_t index, Read&& read)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        bool done = false;
        (void)((index == I && (done = read(std::integral_constant<std::size_t, I> {}), true)) || ...);
        return done;
    }
    (std::make_index_sequence<Count> {});
}

template <model::Record T> bool read_field_at(MsgpackReader& reader, std::size_t index, T& out)
{
    using Tables = RecordTables<T>;
    if constexpr (Tables::count <= inline_dispatch_limit) {
        return read_by_index<Tables::count>(
            index, [&](auto position) { return read_field<T, decltype(position)::value>(reader, out); });
    } else {
        return Tables::readers[index](reader, out);
    }
}

template <model::Record T> bool read_record_map(MsgpackReader& reader, std::uint32_t entries, T& out)
{
    using Tables = RecordTables<T>;
    constexpr auto& names = model::field_names<T>;
    std::uint64_t seen = 0;
    for (std::uint32_t entry = 0; entry < entries; ++entry) {
        std::size_t index = 0;
        if (!read_field_key(reader, names, index, entry)) return false;
        if (index >= Tables::count) {
            if (!reader.skip_value()) return false;
            continue;
        }
        const std::uint64_t bit = std::uint64_t { 1 } << index;
        // A nil counts as given, so the same field after it is a duplicate too.
        if (seen & bit)
            return reader.fail(DecodeErrorKind::DuplicateField, decode_text::duplicate_field(names[index]));
        seen |= bit;
        if (!read_field_at(reader, index, out)) return false;
    }
    for (std::size_t index = 0; index < Tables::count; ++index)
        if (!(seen & (std::uint64_t { 1 } << index)) && !Tables::may_be_missing[index])
            return reader.fail(DecodeErrorKind::MissingField, decode_text::missing_field(names[index]));
    return true;
}

// The fields that an array or bin form leaves out at its end take their defaults; the first
// that has none fails, naming its position.
template <model::Record T> bool settle_missing_elements(MsgpackReader& reader, std::size_t given)
{
    using Tables = RecordTables<T>;
    for (std::size_t index = given; index < Tables::count; ++index)
        if (!Tables::has_default[index])
            return reader.fail(DecodeErrorKind::InvalidLength,
                decode_text::invalid_length(index, model::expecting_struct_with_elements<T>()));
    return true;
}

template <model::Record T> bool read_record_elements(MsgpackReader& reader, std::uint32_t elements, T& out)
{
    using Tables = RecordTables<T>;
    const std::size_t given = std::min<std::size_t>(elements, Tables::count);
    for (std::size_t index = 0; index < given; ++index)
        if (!read_field_at(reader, index, out)) return false;
    if (!settle_missing_elements<T>(reader, given)) return false;
    if (elements > Tables::count)
        return reader.fail(DecodeErrorKind::LengthError, decode_text::length_mismatch(Tables::count));
    return true;
}

template <model::Record T>
bool read_record_bytes(MsgpackReader& reader, std::span<const std::uint8_t> bytes, T& out)
{
    using Tables = RecordTables<T>;
    // Bytes after the last field are ignored.
    const std::size_t given = std::min(bytes.size(), Tables::count);
    for (std::size_t index = 0; index < given; ++index)
        if (!Tables::byte_readers[index](reader, bytes[index], out)) return false;
    return settle_missing_elements<T>(reader, given);
}

template <model::Record T> bool read_record(MsgpackReader& reader, T& out)
{
    static_assert(model::definition_is_valid<T>(), "inconsistent record definition");
    static_assert(!model::denies_unknown_fields<T>, "wire records skip unknown keys");
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    switch (msgpack::family_of(marker)) {
    case msgpack::Family::Map:
    case msgpack::Family::Array: {
        const bool is_map = msgpack::family_of(marker) == msgpack::Family::Map;
        std::uint32_t count = 0;
        if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
        if (!(is_map ? read_record_map(reader, count, out) : read_record_elements(reader, count, out)))
            return false;
        reader.leave_level();
        return true;
    }
    case msgpack::Family::Bin: {
        std::span<const std::uint8_t> bytes;
        return reader.read_str_or_bin(marker, bytes) && read_record_bytes(reader, bytes, out);
    }
    default:
        return refuse_item(reader, marker, model::expecting_struct<T>(), RefusalLevel::Spent);
    }
}

template <model::Record T> void write_record(MsgpackWriter& writer, const T& value)
{
    std::size_t count = 0;
    model::for_each_field<T>([&](const auto& field, auto) { count += field.omitted(value) ? 0 : 1; });
    writer.write_map_header(count);
    model::for_each_field<T>([&](const auto& field, auto) {
        if (field.omitted(value)) return;
        writer.write_str(field.name);
        write_value(writer, field.get(value));
    });
}

// ---- lists

// The fewest bytes a T that reads whole takes on the wire: every value at least one. A record
// takes its header and one byte for each field up to the last one the array form may not leave
// out (one more as bin), or in the map form a key and a value for each field that must be there.
template <typename T> constexpr std::size_t min_wire_size()
{
    if constexpr (model::Record<T> && !CustomWireCodec<T> && !WireUnion<T>) {
        using Tables = RecordTables<T>;
        std::size_t leading = 0;
        std::size_t required = 0;
        for (std::size_t index = 0; index < Tables::count; ++index) {
            if (!Tables::has_default[index]) leading = index + 1;
            if (!Tables::may_be_missing[index]) ++required;
        }
        return 1 + std::min(leading, 2 * required);
    } else {
        return 1;
    }
}

// Room for a list declaring `count` elements. Up to the reservation cap, the declared count (as
// far as the rest of the input could hold it). A longer list is first counted over the input,
// so that it is reserved once rather than grown: growing keeps the old and the new storage
// alive together, three times what the elements take. Counting only measures; reading then goes
// on as for any list and fails, if it does, where and as it always would.
//
// An element reads whole only from a complete value of at least min_wire_size bytes, and
// reading stops at the first element that fails, so it appends at most one element more than
// the leading run of such values. That many never grow, and stay within the elements' own size
// per input byte even when the count lies or the values are no elements: a value the count
// admits takes the bytes of the element it may become, and a list inside one element counts as
// that one element. Each byte is counted once per list around it, and lists nest only as deep
// as the message types do.
template <typename Element> std::size_t list_reservation(const MsgpackReader& reader, std::uint32_t count)
{
    const std::size_t capped = reader.reserve_count(count, sizeof(Element));
    if (count <= reader.limits().max_reserve_bytes / sizeof(Element)) return capped;
    const std::uint64_t readable = reader.count_values(count, min_wire_size<Element>());
    return std::max(capped, static_cast<std::size_t>(std::min<std::uint64_t>(count, readable + 1)));
}

template <List T> bool read_list(MsgpackReader& reader, T& out)
{
    using Element = typename T::value_type;
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const auto family = msgpack::family_of(marker);
    if (family == msgpack::Family::Bin) {
        // Each byte is an element; list elements are records, so a non-empty bin fails at its
        // first byte and an empty one is an empty list.
        std::span<const std::uint8_t> bytes;
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        for (std::uint8_t byte : bytes)
            if (!read_from_byte(reader, byte, out.emplace_back())) return false;
        return true;
    }
    if (family != msgpack::Family::Array)
        return refuse_item(reader, marker, "a sequence", RefusalLevel::Free);
    std::uint32_t count = 0;
    if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
    // The declared count is not trusted for memory: past what the input is found to hold, the
    // list grows as elements arrive.
    out.reserve(list_reservation<Element>(reader, count));
    for (std::uint32_t i = 0; i < count; ++i)
        if (!read_value(reader, out.emplace_back())) return false;
    reader.leave_level();
    return true;
}

// ---- enums

template <UnitEnum E> bool read_unit_enum(MsgpackReader& reader, E& out)
{
    constexpr auto& names = model::EnumDefinition<E>::names;
    VariantHead head;
    if (!read_variant_head(reader, names, head)) return false;
    if (head.in_map && !read_unit_value(reader)) return false;
    out = static_cast<E>(head.index);
    return true;
}

template <WireUnion V> using AlternativeReader = bool (*)(MsgpackReader&, V&);

// The data of alternative I into `value`, which is that alternative, default-constructed.
template <WireUnion V, std::size_t I>
bool read_alternative_data(MsgpackReader& reader, std::variant_alternative_t<I, V>& value)
{
    if constexpr (UnionDefinition<V>::shapes[I] == VariantShape::Unit)
        return true;
    else
        return read_value(reader, value);
}

template <WireUnion V, std::size_t I> bool read_alternative(MsgpackReader& reader, V& out)
{
    return read_alternative_data<V, I>(reader, out.template emplace<I>());
}

// f(std::integral_constant<std::size_t, index>) for an index below Count. Each branch returns
// f's own result, so a large one is built in place in the caller's.
template <std::size_t Count, std::size_t I = 0, typename F>
decltype(auto) with_index(std::size_t index, F&& f)
{
    if constexpr (I + 1 == Count) {
        return f(std::integral_constant<std::size_t, I> {});
    } else {
        if (index == I) return f(std::integral_constant<std::size_t, I> {});
        return with_index<Count, I + 1>(index, std::forward<F>(f));
    }
}

template <WireUnion V> bool read_union(MsgpackReader& reader, V& out)
{
    using Definition = UnionDefinition<V>;
    constexpr std::size_t count = std::variant_size_v<V>;
    static_assert(std::size(Definition::names) == count && std::size(Definition::shapes) == count);
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<AlternativeReader<V>, count> { &read_alternative<V, I>... };
    }
    (std::make_index_sequence<count> {});
    std::size_t index = 0;
    bool needs_data = false;
    if (!read_variant_start(reader, Definition::names, Definition::shapes, index, needs_data)) return false;
    if constexpr (count <= inline_dispatch_limit) {
        return read_by_index<count>(index,
            [&](auto position) { return read_alternative<V, decltype(position)::value>(reader, out); });
    } else {
        return readers[index](reader, out);
    }
}

template <WireUnion V, std::size_t I> void write_alternative(MsgpackWriter& writer, const V& value)
{
    using Definition = UnionDefinition<V>;
    constexpr std::string_view name = Definition::names[I];
    if constexpr (Definition::shapes[I] == VariantShape::Unit) {
        writer.write_str(name);
    } else {
        writer.write_map_header(1);
        writer.write_str(name);
        write_value(writer, std::get<I>(value));
    }
}

template <WireUnion V> void write_union(MsgpackWriter& writer, const V& value)
{
    using AlternativeWriter = void (*)(MsgpackWriter&, const V&);
    static constexpr auto writers = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<AlternativeWriter, sizeof...(I)> { &write_alternative<V, I>... };
    }
    (std::make_index_sequence<std::variant_size_v<V>> {});
    writers[value.index()](writer, value);
}

} // namespace detail

template <typename T> std::string expecting_text()
{
    if constexpr (CustomWireCodec<T>)
        return std::string(WireCodec<T>::expecting());
    else if constexpr (std::same_as<T, bool>)
        return "a boolean";
    else if constexpr (std::integral<T>)
        return std::string(integer_expecting<T>());
    else if constexpr (std::same_as<T, double>)
        return "f64";
    else if constexpr (std::same_as<T, std::string>)
        return "a string";
    else if constexpr (model::is_optional_v<T>)
        return "option";
    else if constexpr (detail::is_byte_array_v<T>)
        return "an array of length " + std::to_string(std::tuple_size_v<T>);
    else if constexpr (model::is_vector_v<T>)
        return "a sequence";
    else if constexpr (WireUnion<T>)
        return "enum " + std::string(UnionDefinition<T>::name);
    else if constexpr (model::Record<T>)
        return model::expecting_struct<T>();
    else if constexpr (detail::UnitEnum<T>)
        return model::expecting_enum<T>();
    else
        static_assert(sizeof(T) == 0, "type without a wire form");
}

template <typename T> void write_value(MsgpackWriter& writer, const T& value)
{
    if constexpr (CustomWireCodec<T>) {
        WireCodec<T>::write(writer, value);
    } else if constexpr (std::same_as<T, bool>) {
        writer.write_bool(value);
    } else if constexpr (std::integral<T> && std::is_signed_v<T>) {
        writer.write_signed(value);
    } else if constexpr (std::integral<T>) {
        writer.write_unsigned(value);
    } else if constexpr (std::same_as<T, double>) {
        writer.write_f64(value);
    } else if constexpr (std::same_as<T, std::string>) {
        writer.write_str(value);
    } else if constexpr (model::is_optional_v<T>) {
        if (value)
            write_value(writer, *value);
        else
            writer.write_nil();
    } else if constexpr (detail::ByteSequence<T> || detail::is_byte_array_v<T>) {
        writer.write_byte_array(value);
    } else if constexpr (detail::List<T>) {
        writer.write_array_header(value.size());
        for (const auto& element : value)
            write_value(writer, element);
    } else if constexpr (WireUnion<T>) {
        detail::write_union(writer, value);
    } else if constexpr (model::Record<T>) {
        detail::write_record(writer, value);
    } else if constexpr (detail::UnitEnum<T>) {
        writer.write_str(model::enum_name(value));
    } else {
        static_assert(sizeof(T) == 0, "type without a wire form");
    }
}

template <typename T> bool read_value(MsgpackReader& reader, T& out)
{
    if constexpr (CustomWireCodec<T>) {
        return WireCodec<T>::read(reader, out);
    } else if constexpr (std::same_as<T, bool>) {
        return read_bool(reader, out);
    } else if constexpr (std::integral<T>) {
        return read_integer(reader, out);
    } else if constexpr (std::same_as<T, double>) {
        return read_f64(reader, out);
    } else if constexpr (std::same_as<T, std::string>) {
        return read_text(reader, out);
    } else if constexpr (model::is_optional_v<T>) {
        std::uint8_t marker = 0;
        if (!reader.take_marker(marker)) return false;
        if (marker == msgpack::nil) {
            out.reset();
            return true;
        }
        reader.hold(marker);
        return read_value(reader, out.emplace());
    } else if constexpr (detail::ByteSequence<T>) {
        return read_byte_sequence(reader, out);
    } else if constexpr (detail::is_byte_array_v<T>) {
        // Built once: only a failure shows it, and every real-time event's session id reads here.
        static const std::string expected = expecting_text<T>();
        return read_fixed_bytes(reader, out, expected);
    } else if constexpr (detail::List<T>) {
        return detail::read_list(reader, out);
    } else if constexpr (WireUnion<T>) {
        return detail::read_union(reader, out);
    } else if constexpr (model::Record<T>) {
        return detail::read_record(reader, out);
    } else if constexpr (detail::UnitEnum<T>) {
        return detail::read_unit_enum(reader, out);
    } else {
        static_assert(sizeof(T) == 0, "type without a wire form");
    }
}

template <typename T> bool read_from_byte(MsgpackReader& reader, std::uint8_t byte, T& out)
{
    if constexpr (std::integral<T> && !std::same_as<T, bool> && !CustomWireCodec<T>) {
        Scalar item;
        item.kind = Scalar::Kind::Unsigned;
        item.unsigned_value = byte;
        return integer_in_range(reader, item, out);
    } else if constexpr (std::same_as<T, double> && !CustomWireCodec<T>) {
        out = byte;
        return true;
    } else {
        return reader.fail(DecodeErrorKind::InvalidType,
            decode_text::invalid_type(decode_text::found_unsigned(byte), expecting_text<T>()));
    }
}

inline constexpr std::size_t initial_encode_capacity = 256;

// One value from the start of `input` into `out`, which must be default-constructed; bytes after
// it are not looked at. False with `error` set when the value is refused.
template <typename T>
bool decode_wire_value_into(
    std::span<const std::uint8_t> input, T& out, DecodeError& error, const WireLimits& limits = {})
{
    // Memory running out is the one failure that arrives as an exception; it leaves here as
    // an error like the others, so no caller's task sees it thrown.
    try {
        MsgpackReader reader(input, limits);
        if (read_value(reader, out)) return true;
        error = reader.take_error();
    } catch (const std::bad_alloc&) {
        error = DecodeError { DecodeErrorKind::OutOfMemory, decode_text::out_of_memory() };
    }
    return false;
}

// One union value from the start of `input`, built as the alternative its head names: reading
// into a default-constructed union would build its first alternative only to replace it.
template <WireUnion V>
Result<V> decode_wire_union(std::span<const std::uint8_t> input, const WireLimits& limits = {})
{
    using Definition = UnionDefinition<V>;
    DecodeError error;
    try {
        MsgpackReader reader(input, limits);
        std::size_t index = 0;
        bool needs_data = false;
        if (read_variant_start(reader, Definition::names, Definition::shapes, index, needs_data)) {
            return detail::with_index<std::variant_size_v<V>>(index, [&](auto position) {
                constexpr std::size_t I = decltype(position)::value;
                // One named result on every path, so that it is the caller's own.
                Result<V> decoded(std::in_place, std::in_place_index<I>);
                if (!detail::read_alternative_data<V, I>(reader, std::get<I>(*decoded)))
                    decoded = std::unexpected(reader.take_error().to_error());
                return decoded;
            });
        }
        error = reader.take_error();
    } catch (const std::bad_alloc&) {
        error = DecodeError { DecodeErrorKind::OutOfMemory, decode_text::out_of_memory() };
    }
    return fail(error.to_error());
}

// The same as a result.
template <typename T>
DecodeResult<T> decode_wire_value(std::span<const std::uint8_t> input, const WireLimits& limits = {})
{
    DecodeResult<T> decoded;
    DecodeError error;
    if (!decode_wire_value_into(input, *decoded, error, limits)) return std::unexpected(std::move(error));
    return decoded;
}

// The canonical bytes of one value. Fails only when memory runs out or a length does not fit
// the format's 32-bit counts.
template <typename T> Result<std::vector<std::uint8_t>> encode_wire_value(const T& value)
{
    try {
        // Most messages are small; one allocation up front spares the growth steps.
        MsgpackWriter writer(initial_encode_capacity);
        write_value(writer, value);
        if (!writer.ok()) return fail("value too large for a MessagePack length");
        return writer.take();
    } catch (const std::bad_alloc&) {
        return fail("out of memory while encoding");
    }
}

// The same into `out`, whose capacity is reused: a stream of small values allocates nothing
// once the buffer has grown. `out` is left empty on failure.
template <typename T> Result<void> encode_wire_value_into(const T& value, std::vector<std::uint8_t>& out)
{
    try {
        MsgpackWriter writer(std::move(out));
        write_value(writer, value);
        out = writer.take();
        if (!writer.ok()) {
            out.clear();
            return fail("value too large for a MessagePack length");
        }
        return {};
    } catch (const std::bad_alloc&) {
        out.clear();
        return fail("out of memory while encoding");
    }
}

} // namespace velmora::protocol
