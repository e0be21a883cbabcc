#pragma once
// The one definition of each record: a field table that every codec walks.
//
// A record is a plain struct plus a specialisation of RecordDefinition that lists its fields in
// declaration order. The JSON reader and writer and the MessagePack reader and writer are
// templates over this table; no record has a codec of its own per format. A field's default
// value is the struct's default member initialiser.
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
// Enums with a fixed name table specialise EnumDefinition with `names` in variant order; the
// position in the table is the variant index every codec uses.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace velmora::model {

// How a reader treats a field that is missing (and, for the optional kinds, nil/null).
enum class Presence {
    Required,        // missing: the record is refused
    Optional,        // std::optional<T>; missing or null: absent
    Default,         // missing: the struct's default value
    OptionalDefault, // std::optional<T> that takes its default when missing
};

// When a writer leaves a key out instead of writing it (most fields are always written).
enum class Omit {
    Never,
    WhenAbsent, // an optional value that is absent
    WhenEmpty,  // an empty list
};

template <typename Record, typename Type>
struct Field {
    using record_type = Record;
    using value_type = Type;

    std::string_view name;
    Type Record::*member;
    Presence presence = Presence::Required;
    Omit omit = Omit::Never;

    constexpr Type& get(Record& record) const { return record.*member; }
    constexpr const Type& get(const Record& record) const { return record.*member; }
};

template <typename Record, typename Type>
constexpr Field<Record, Type> field(std::string_view name, Type Record::*member,
                                    Presence presence = Presence::Required, Omit omit = Omit::Never)
{
    return Field<Record, Type>{name, member, presence, omit};
}

// Specialised once per record.
template <typename T>
struct RecordDefinition;

template <typename T>
concept Record = requires {
    { RecordDefinition<T>::name } -> std::convertible_to<std::string_view>;
    RecordDefinition<T>::fields;
};

template <Record T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordDefinition<T>::fields)>>;

// Calls visitor(field, std::integral_constant<std::size_t, I>) for each field in declaration order.
template <Record T, typename Visitor>
constexpr void for_each_field(Visitor&& visitor)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (visitor(std::get<I>(RecordDefinition<T>::fields), std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<field_count<T>>{});
}

// The expecting texts of decode errors: "struct X" and "struct X with N elements".
template <Record T>
std::string expecting_struct()
{
    return "struct " + std::string(RecordDefinition<T>::name);
}

template <Record T>
std::string expecting_struct_with_elements(std::size_t count)
{
    return "struct " + std::string(RecordDefinition<T>::name) + " with " + std::to_string(count) + " element" +
           (count == 1 ? "" : "s");
}

// Specialised once per enum with a fixed name table.
template <typename E>
struct EnumDefinition;

template <typename E>
concept NamedEnum = requires {
    EnumDefinition<E>::names;
};

template <NamedEnum E>
constexpr std::size_t variant_count = std::size(EnumDefinition<E>::names);

template <NamedEnum E>
constexpr std::string_view enum_name(E value)
{
    return EnumDefinition<E>::names[static_cast<std::size_t>(value)];
}

} // namespace velmora::model
