#pragma once
// The one definition of each record: a field table that every codec walks.
//
// A record is a plain struct plus a specialisation of RecordDefinition that lists its fields in
// declaration order. The JSON reader and writer and the MessagePack reader and writer are
// templates over this table; no record has a codec of its own per format. A field's default
// value is the struct's default member initialiser. The position of a field in the table is its
// position in the array form and its integer key on the wire.
//
//   struct DeviceIdentity { std::string id; std::string name; Platform platform{}; std::string publicKey; };
//   template <> struct RecordDefinition<DeviceIdentity> {
//       static constexpr std::string_view name = "DeviceIdentity";
//       static constexpr auto fields = std::tuple{
//           field("id", &DeviceIdentity::id),
//           field("name", &DeviceIdentity::name),
//           field("platform", &DeviceIdentity::platform),
//           field("publicKey", &DeviceIdentity::publicKey),
//       };
//   };
//
// Optional members of a RecordDefinition:
//   static constexpr bool deny_unknown_fields = true;  // map form: an unknown key is refused
//                                                      // ("unknown field `k`, expected ...")
//                                                      // instead of skipped.
//
// Presence: how a reader settles a field (same rules in JSON and MessagePack).
//
//   kind             | map form: key missing | null / nil value           | array form: ends before it
//   -----------------|-----------------------|----------------------------|----------------------------
//   Required         | "missing field `k`"   | refused (type error)       | "invalid length P, expected
//                    |                       |                            |  struct X with N elements"
//   Optional         | absent (nullopt)      | absent                     | same as Required (the element
//                    |                       |                            |  must be there; it may be null)
//   Default          | the struct's default  | refused (type error)       | the default, and the following
//                    |                       |                            |  positions are still settled
//   OptionalDefault  | absent (nullopt)      | absent                     | absent, like Default
//
// P is the position (from 0) of the first field that cannot be settled. Optional and
// OptionalDefault fields have a std::optional<T> type. A null/nil value marks the key as seen, so
// the same key given again is a duplicate. Keys are compared byte for byte.
//
// Omit: when a writer leaves a key out instead of writing it (the map's entry count shrinks too).
//   Never       the key is always written; an absent optional is written as null / nil.
//   WhenAbsent  an absent std::optional is left out (GroupState.internet).
//   WhenEmpty   an empty list is left out (GroupState.removed).
//
// Enums with a fixed name table specialise EnumDefinition with `names` in variant order; the
// position in the table is the variant index every codec uses. An optional `name` member gives
// the expecting text "enum <name>".

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::model {

// How a reader treats a field that is missing (and, for the optional kinds, nil/null).
enum class Presence {
    Required, // missing: the record is refused
    Optional, // std::optional<T>; missing or null: absent; still required in the array form
    Default, // missing: the struct's default value; null refused
    OptionalDefault, // std::optional<T>; missing or null: absent, in the array form too
};

// When a writer leaves a key out instead of writing it (most fields are always written).
enum class Omit {
    Never,
    WhenAbsent, // an optional value that is absent
    WhenEmpty, // an empty list
};

template <typename T> inline constexpr bool is_optional_v = false;
template <typename T> inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename T> inline constexpr bool is_vector_v = false;
template <typename T, typename A> inline constexpr bool is_vector_v<std::vector<T, A>> = true;

template <typename Record, typename Type> struct Field {
    using record_type = Record;
    using value_type = Type;

    std::string_view name;
    Type Record::*member;
    Presence presence = Presence::Required;
    Omit omit = Omit::Never;

    constexpr Type& get(Record& record) const { return record.*member; }
    constexpr const Type& get(const Record& record) const { return record.*member; }

    // True when the array form may end before this field (it then takes its default).
    constexpr bool has_default() const
    {
        return presence == Presence::Default || presence == Presence::OptionalDefault;
    }
    // True when a missing key is fine in the map form.
    constexpr bool may_be_missing() const { return presence != Presence::Required; }
    // True when the writer leaves this field's key out for `record`.
    constexpr bool omitted(const Record& record) const
    {
        if constexpr (is_optional_v<Type>) {
            if (omit == Omit::WhenAbsent) return !get(record).has_value();
        }
        if constexpr (is_vector_v<Type>) {
            if (omit == Omit::WhenEmpty) return get(record).empty();
        }
        return false;
    }
};

template <typename Record, typename Type>
constexpr Field<Record, Type> field(std::string_view name, Type Record::*member,
    Presence presence = Presence::Required, Omit omit = Omit::Never)
{
    return Field<Record, Type> { name, member, presence, omit };
}

// Specialised once per record.
template <typename T> struct RecordDefinition;

template <typename T>
concept Record = requires
{
    {
        RecordDefinition<T>::name
        } -> std::convertible_to<std::string_view>;
    RecordDefinition<T>::fields;
};

template <Record T>
constexpr std::size_t field_count
    = std::tuple_size_v<std::remove_cvref_t<decltype(RecordDefinition<T>::fields)>>;

template <Record T, std::size_t I> constexpr const auto& field_at = std::get<I>(RecordDefinition<T>::fields);

// Calls visitor(field, std::integral_constant<std::size_t, I>) for each field in declaration order.
template <Record T, typename Visitor> constexpr void for_each_field(Visitor&& visitor)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (visitor(std::get<I>(RecordDefinition<T>::fields), std::integral_constant<std::size_t, I> {}), ...);
    }
    (std::make_index_sequence<field_count<T>> {});
}

template <Record T>
constexpr bool denies_unknown_fields = [] {
    if constexpr (requires { RecordDefinition<T>::deny_unknown_fields; })
        return static_cast<bool>(RecordDefinition<T>::deny_unknown_fields);
    else
        return false;
}();

// The field names in declaration order.
template <Record T>
constexpr std::array<std::string_view, field_count<T>> field_names
    = []<std::size_t... I>(std::index_sequence<I...>)
{
    return std::array<std::string_view, field_count<T>> { std::get<I>(RecordDefinition<T>::fields).name... };
}
(std::make_index_sequence<field_count<T>> {});

// Per position: whether the array form may end there (the field then takes its default).
template <Record T>
constexpr std::array<bool, field_count<T>> fields_with_default
    = []<std::size_t... I>(std::index_sequence<I...>)
{
    return std::array<bool, field_count<T>> { std::get<I>(RecordDefinition<T>::fields).has_default()... };
}
(std::make_index_sequence<field_count<T>> {});

// Per position: whether the map form may lack the key.
template <Record T>
constexpr std::array<bool, field_count<T>> fields_that_may_be_missing
    = []<std::size_t... I>(std::index_sequence<I...>)
{
    return std::array<bool, field_count<T>> { std::get<I>(RecordDefinition<T>::fields).may_be_missing()... };
}
(std::make_index_sequence<field_count<T>> {});

// The position of the field whose name equals `key` exactly, or nullopt.
template <Record T> constexpr std::optional<std::size_t> field_index_by_name(std::string_view key)
{
    for (std::size_t i = 0; i < field_count<T>; ++i)
        if (field_names<T>[i] == key) return i;
    return std::nullopt;
}

// Checks that a definition is consistent; the codecs static_assert it.
template <Record T> consteval bool definition_is_valid()
{
    bool valid = field_count<T> <= 64; // readers keep the seen fields in one 64-bit mask
    for_each_field<T>([&](const auto& f, auto) {
        using Type = typename std::remove_cvref_t<decltype(f)>::value_type;
        if ((f.presence == Presence::Optional || f.presence == Presence::OptionalDefault)
            && !is_optional_v<Type>)
            valid = false;
        if (f.omit == Omit::WhenAbsent && !is_optional_v<Type>) valid = false;
        if (f.omit == Omit::WhenEmpty && !is_vector_v<Type>) valid = false;
    });
    for (std::size_t i = 0; i < field_count<T>; ++i)
        for (std::size_t j = i + 1; j < field_count<T>; ++j)
            if (field_names<T>[i] == field_names<T>[j]) valid = false;
    return valid;
}

// The expecting texts of decode errors: "struct X" and "struct X with N elements".
template <Record T> std::string expecting_struct()
{
    return "struct " + std::string(RecordDefinition<T>::name);
}

template <Record T> std::string expecting_struct_with_elements(std::size_t count)
{
    return "struct " + std::string(RecordDefinition<T>::name) + " with " + std::to_string(count) + " element"
        + (count == 1 ? "" : "s");
}

template <Record T> std::string expecting_struct_with_elements()
{
    return expecting_struct_with_elements<T>(field_count<T>);
}

// The kind name of an integer type, as in "expected u32".
template <std::integral Integer> constexpr std::string_view expecting_integer()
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

// Specialised once per enum with a fixed name table.
template <typename E> struct EnumDefinition;

template <typename E>
concept NamedEnum = requires
{
    EnumDefinition<E>::names;
};

template <NamedEnum E> constexpr std::size_t variant_count = std::size(EnumDefinition<E>::names);

template <NamedEnum E> constexpr std::string_view enum_name(E value)
{
    return EnumDefinition<E>::names[static_cast<std::size_t>(value)];
}

// The variant whose name equals `text` exactly, or nullopt.
template <NamedEnum E> constexpr std::optional<E> enum_from_name(std::string_view text)
{
    for (std::size_t i = 0; i < variant_count<E>; ++i)
        if (EnumDefinition<E>::names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// "enum Platform" when the definition has a `name`, else "enum".
template <NamedEnum E> std::string expecting_enum()
{
    if constexpr (requires { EnumDefinition<E>::name; })
        return "enum " + std::string(EnumDefinition<E>::name);
    else
        return "enum";
}

} // namespace velmora::model
