#pragma once
// Records read from, and turned into, an already parsed JSON value (nlohmann::json), the type in
// which command arguments arrive. Same table, same rules as the text form, with the differences
// of a parsed value: an object holds each key once, an array longer than the record fails with
// "invalid length N, expected fewer elements in array", an enum that is neither a string nor an
// object fails with "expected string or map", and messages carry no position.

#include "base/error.hpp"
#include "model/json/json_error.hpp"
#include "model/record.hpp"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora::model {

// Error state of one parsed-value read: the first error wins (messages: JsonErrorState).
class JsonValueReader : public JsonErrorState<JsonValueReader> {
public:
    bool fail(JsonErrorKind kind, std::string text);
    bool fail_invalid_type(const nlohmann::json& found, std::string_view expected);

    // "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "map", "sequence".
    static std::string describe(const nlohmann::json& value);
    // A key or variant name between backticks.
    static std::string describe_name(std::string_view text);
    static constexpr bool quotes_input_text() { return true; }
};

// Lists read from a parsed value reserve at most this much up front; they grow beyond it.
inline constexpr std::size_t json_value_reserve_bytes = std::size_t { 1 } << 20;

template <typename T> struct JsonValueCodec;

template <typename T>
concept JsonValueReadable = requires(JsonValueReader& reader, const nlohmann::json& json, T& value)
{
    {
        JsonValueCodec<T>::read(reader, json, value)
        } -> std::same_as<bool>;
};

template <> struct JsonValueCodec<std::string> {
    static bool read(JsonValueReader& reader, const nlohmann::json& json, std::string& out);
    static nlohmann::json to_value(const std::string& value) { return value; }
};

template <> struct JsonValueCodec<bool> {
    static bool read(JsonValueReader& reader, const nlohmann::json& json, bool& out)
    {
        if (!json.is_boolean()) return reader.fail_invalid_type(json, "a boolean");
        out = json.get<bool>();
        return true;
    }
    static nlohmann::json to_value(bool value) { return value; }
};

template <typename Integer>
requires(std::integral<Integer> && !std::same_as<Integer, bool>) struct JsonValueCodec<Integer> {
    static constexpr std::string_view kind = expecting_integer<Integer>();

    static bool read(JsonValueReader& reader, const nlohmann::json& json, Integer& out)
    {
        if (json.is_number_unsigned()) {
            auto value = json.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
                return reader.fail_invalid_value(JsonValueReader::describe(json), kind);
            out = static_cast<Integer>(value);
            return true;
        }
        if (json.is_number_integer()) {
            auto value = json.get<std::int64_t>();
            bool fits = value >= 0
                ? static_cast<std::uint64_t>(value)
                    <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())
                : std::is_signed_v<
                      Integer> && value >= static_cast<std::int64_t>(std::numeric_limits<Integer>::min());
            if (!fits) return reader.fail_invalid_value(JsonValueReader::describe(json), kind);
            out = static_cast<Integer>(value);
            return true;
        }
        return reader.fail_invalid_type(json, kind);
    }
    static nlohmann::json to_value(Integer value) { return value; }
};

template <> struct JsonValueCodec<double> {
    static bool read(JsonValueReader& reader, const nlohmann::json& json, double& out)
    {
        if (!json.is_number()) return reader.fail_invalid_type(json, "f64");
        out = json.get<double>();
        return true;
    }
    // Like the text writer: a value that is not finite becomes null.
    static nlohmann::json to_value(double value);
};

template <typename T> struct JsonValueCodec<std::optional<T>> {
    static bool read(JsonValueReader& reader, const nlohmann::json& json, std::optional<T>& out)
    {
        if (json.is_null()) {
            out.reset();
            return true;
        }
        if (!out) out.emplace();
        return JsonValueCodec<T>::read(reader, json, *out);
    }
    static nlohmann::json to_value(const std::optional<T>& value)
    {
        return value ? JsonValueCodec<T>::to_value(*value) : nlohmann::json(nullptr);
    }
};

template <typename T, typename Allocator> struct JsonValueCodec<std::vector<T, Allocator>> {
    static bool read(JsonValueReader& reader, const nlohmann::json& json, std::vector<T, Allocator>& out)
    {
        if (!json.is_array()) return reader.fail_invalid_type(json, "a sequence");
        out.clear();
        // The element count is known here, but it is the sender's: reserve a bounded amount.
        out.reserve(std::min(json.size(), json_value_reserve_bytes / sizeof(T)));
        for (const nlohmann::json& element : json)
            if (!JsonValueCodec<T>::read(reader, element, out.emplace_back())) return false;
        return true;
    }
    static nlohmann::json to_value(const std::vector<T, Allocator>& values)
    {
        nlohmann::json array = nlohmann::json::array();
        for (const T& value : values)
            array.push_back(JsonValueCodec<T>::to_value(value));
        return array;
    }
};

template <NamedEnum E> struct JsonValueCodec<E> {
    static bool read(JsonValueReader& reader, const nlohmann::json& json, E& out)
    {
        if (json.is_string()) return from_name(reader, json.get_ref<const std::string&>(), out);
        if (json.is_object()) {
            if (json.size() != 1) return reader.fail_invalid_value("map", "map with a single key");
            auto entry = json.begin();
            if (!from_name(reader, entry.key(), out)) return false;
            if (!entry.value().is_null()) return reader.fail_invalid_type(entry.value(), "unit");
            return true;
        }
        return reader.fail_invalid_type(json, "string or map");
    }
    static nlohmann::json to_value(E value) { return std::string(enum_name(value)); }

private:
    static bool from_name(JsonValueReader& reader, std::string_view text, E& out)
    {
        std::optional<E> value = enum_from_name<E>(text);
        if (!value) return reader.fail_unknown_variant(text, EnumDefinition<E>::names);
        out = *value;
        return true;
    }
};

template <Record T> struct JsonValueCodec<T> {
    static_assert(definition_is_valid<T>(), "inconsistent record definition");
    static constexpr std::size_t count = field_count<T>;

    static bool read(JsonValueReader& reader, const nlohmann::json& json, T& out)
    {
        if (json.is_object()) return read_map(reader, json, out);
        if (json.is_array()) return read_array(reader, json, out);
        return reader.fail_invalid_type(json, expecting_struct<T>());
    }

    static nlohmann::json to_value(const T& value)
    {
        nlohmann::json object = nlohmann::json::object();
        for_each_field<T>([&](const auto& field, auto) {
            if (field.omitted(value)) return;
            using Type = typename std::remove_cvref_t<decltype(field)>::value_type;
            object[std::string(field.name)] = JsonValueCodec<Type>::to_value(field.get(value));
        });
        return object;
    }

private:
    using FieldReader = bool (*)(JsonValueReader&, const nlohmann::json&, T&);

    template <std::size_t I>
    static bool read_field(JsonValueReader& reader, const nlohmann::json& json, T& out)
    {
        constexpr const auto& field = field_at<T, I>;
        using Type = typename std::remove_cvref_t<decltype(field)>::value_type;
        JsonKeyScope scope(reader, field.name);
        return JsonValueCodec<Type>::read(reader, json, field.get(out));
    }

    static constexpr std::array<FieldReader, count> field_readers =
        []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<FieldReader, count> { &read_field<I>... };
    }
    (std::make_index_sequence<count> {});

    // The members in the object's own order, like the text reader; the keys that did not occur
    // are settled after the last member, so a member's error wins over a missing key.
    static bool read_map(JsonValueReader& reader, const nlohmann::json& json, T& out)
    {
        std::uint64_t seen = 0;
        for (auto entry = json.begin(); entry != json.end(); ++entry) {
            std::optional<std::size_t> index = field_index_by_name<T>(entry.key());
            if (!index) {
                if constexpr (denies_unknown_fields<T>)
                    return reader.fail_unknown_field(entry.key(), field_names<T>);
                continue;
            }
            seen |= std::uint64_t { 1 } << *index;
            if (!field_readers[*index](reader, entry.value(), out)) return false;
        }
        for (std::size_t i = 0; i < count; ++i)
            if ((seen & (std::uint64_t { 1 } << i)) == 0 && !fields_that_may_be_missing<T>[i])
                return reader.fail_missing_field(field_names<T>[i]);
        return true;
    }

    static bool read_array(JsonValueReader& reader, const nlohmann::json& json, T& out)
    {
        bool ok = true;
        for_each_field<T>([&](const auto& field, auto index) {
            if (!ok) return;
            constexpr std::size_t i = decltype(index)::value;
            if (i >= json.size()) {
                if (!field.has_default())
                    ok = reader.fail_invalid_length(i, expecting_struct_with_elements<T>());
                return;
            }
            ok = read_field<i>(reader, json[i], out);
        });
        if (ok && json.size() > count)
            ok = reader.fail_invalid_length(json.size(), "fewer elements in array");
        return ok;
    }
};

// Reads T from a parsed value. The structured error is in `reader` when the result is an error.
template <JsonValueReadable T> Result<T> read_json_value(JsonValueReader& reader, const nlohmann::json& json)
{
    T value {};
    if (!JsonValueCodec<T>::read(reader, json, value)) return fail(reader.to_error());
    return value;
}

template <JsonValueReadable T> Result<T> read_json_value(const nlohmann::json& json)
{
    JsonValueReader reader;
    return read_json_value<T>(reader, json);
}

template <typename T> nlohmann::json to_json_value(const T& value)
{
    return JsonValueCodec<T>::to_value(value);
}

} // namespace velmora::model
