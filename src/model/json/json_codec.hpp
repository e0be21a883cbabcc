#pragma once
// The JSON text form of every record, driven by its field table (model/record.hpp).
//
// Writing: an object with the keys in declaration order (Omit rules apply); an absent optional
// is null; doubles in the frozen float text. Reading: a record is an object keyed by field name
// or an array of its fields in declaration order; keys are compared exactly; unknown keys are
// skipped (refused for records that deny them); a key given twice is refused; missing keys are
// settled by the Presence rules. Each record, list and enum object read counts one nesting
// level. A failed read leaves the error in the reader and returns no partial record.

#include "base/error.hpp"
#include "base/float_text.hpp"
#include "model/json/json_reader.hpp"
#include "model/json/json_writer.hpp"
#include "model/record.hpp"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora::model {

template <typename T> struct JsonCodec;

template <typename T>
concept JsonReadable = requires(JsonReader& reader, T& value)
{
    {
        JsonCodec<T>::read(reader, value)
        } -> std::same_as<bool>;
};

template <> struct JsonCodec<std::string> {
    static bool read(JsonReader& reader, std::string& out)
    {
        if (reader.peek() != JsonToken::String) return reader.fail_invalid_type("a string");
        return reader.read_string(out);
    }
    static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

template <> struct JsonCodec<bool> {
    static bool read(JsonReader& reader, bool& out)
    {
        JsonToken token = reader.peek();
        if (token != JsonToken::True && token != JsonToken::False)
            return reader.fail_invalid_type("a boolean");
        return reader.read_bool(out);
    }
    static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
};

// Integers accept only numbers without fraction or exponent whose value fits.
template <typename Integer>
requires(std::integral<Integer> && !std::same_as<Integer, bool>) struct JsonCodec<Integer> {
    static constexpr std::string_view kind = expecting_integer<Integer>();

    static bool read(JsonReader& reader, Integer& out)
    {
        if (reader.peek() != JsonToken::Number) return reader.fail_invalid_type(kind);
        JsonNumber number;
        if (!reader.read_number(number)) return false;
        switch (number.kind) {
        case JsonNumber::Kind::Float:
            return reader.fail_invalid_type_found(reader.describe_number(number), kind);
        case JsonNumber::Kind::Wide:
            return reader.fail_invalid_value(reader.describe_number(number), kind);
        case JsonNumber::Kind::Unsigned:
            if (number.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
                return reader.fail_invalid_value(reader.describe_number(number), kind);
            out = static_cast<Integer>(number.unsigned_value);
            return true;
        case JsonNumber::Kind::Negative:
            if constexpr (std::is_unsigned_v<Integer>) {
                return reader.fail_invalid_value(reader.describe_number(number), kind);
            } else {
                if (number.signed_value < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()))
                    return reader.fail_invalid_value(reader.describe_number(number), kind);
                out = static_cast<Integer>(number.signed_value);
                return true;
            }
        }
        return false;
    }
    static void write(JsonWriter& writer, Integer value)
    {
        if constexpr (std::is_unsigned_v<Integer>)
            writer.unsigned_integer(value);
        else
            writer.signed_integer(value);
    }
};

// Doubles accept every number, integers included.
template <> struct JsonCodec<double> {
    static bool read(JsonReader& reader, double& out)
    {
        if (reader.peek() != JsonToken::Number) return reader.fail_invalid_type("f64");
        JsonNumber number;
        if (!reader.read_number(number)) return false;
        // Only an integer literal of more than 308 digits gets here without a finite value.
        if (!std::isfinite(number.float_value))
            return reader.fail(JsonErrorKind::Syntax, "number out of range");
        out = number.float_value;
        return true;
    }
    static void write(JsonWriter& writer, double value) { writer.number(value); }
};

// null reads as absent.
template <typename T> struct JsonCodec<std::optional<T>> {
    static bool read(JsonReader& reader, std::optional<T>& out)
    {
        if (reader.peek() == JsonToken::Null) {
            out.reset();
            return reader.read_null();
        }
        if (!out) out.emplace();
        return JsonCodec<T>::read(reader, *out);
    }
    static void write(JsonWriter& writer, const std::optional<T>& value)
    {
        if (value)
            JsonCodec<T>::write(writer, *value);
        else
            writer.null();
    }
};

// A list is a JSON array only; null is refused like any other kind.
template <typename T, typename Allocator> struct JsonCodec<std::vector<T, Allocator>> {
    static bool read(JsonReader& reader, std::vector<T, Allocator>& out)
    {
        if (reader.peek() != JsonToken::ArrayStart) return reader.fail_invalid_type("a sequence");
        if (!reader.enter_array()) return false;
        out.clear();
        JsonCursor cursor;
        for (;;) {
            bool has_element = false;
            if (!reader.next_element(cursor, has_element)) return false;
            if (!has_element) break;
            if (!JsonCodec<T>::read(reader, out.emplace_back())) return false;
        }
        reader.leave();
        return true;
    }
    static void write(JsonWriter& writer, const std::vector<T, Allocator>& values)
    {
        writer.begin_array();
        JsonWriter::Cursor cursor;
        for (const T& value : values) {
            writer.element(cursor);
            JsonCodec<T>::write(writer, value);
        }
        writer.end_array(cursor);
    }
};

// A named enum: its name as a string, or a one-key object {"name": null}.
template <NamedEnum E> struct JsonCodec<E> {
    static bool read(JsonReader& reader, E& out)
    {
        switch (reader.peek()) {
        case JsonToken::String: {
            std::string text;
            if (!reader.read_string(text)) return false;
            return from_name(reader, text, out);
        }
        case JsonToken::ObjectStart: {
            if (!reader.enter_object()) return false;
            JsonCursor cursor;
            bool has_member = false;
            std::string_view key;
            if (!reader.next_member(cursor, has_member, key)) return false;
            if (!has_member) return reader.fail(JsonErrorKind::Syntax, "expected value");
            if (!from_name(reader, key, out)) return false;
            if (reader.peek() != JsonToken::Null) return reader.fail_invalid_type("unit");
            if (!reader.read_null() || !reader.close_object_exactly()) return false;
            reader.leave();
            return true;
        }
        case JsonToken::End:
            return reader.fail(JsonErrorKind::Syntax, "EOF while parsing a value");
        default:
            return reader.fail(JsonErrorKind::Syntax, "expected value");
        }
    }
    static void write(JsonWriter& writer, E value) { writer.string(enum_name(value)); }

private:
    static bool from_name(JsonReader& reader, std::string_view text, E& out)
    {
        std::optional<E> value = enum_from_name<E>(text);
        if (!value) return reader.fail_unknown_variant(text, EnumDefinition<E>::names);
        out = *value;
        return true;
    }
};

template <Record T> struct JsonCodec<T> {
    static_assert(definition_is_valid<T>(), "inconsistent record definition");
    static constexpr std::size_t count = field_count<T>;

    static bool read(JsonReader& reader, T& out)
    {
        switch (reader.peek()) {
        case JsonToken::ObjectStart:
            return read_map(reader, out);
        case JsonToken::ArrayStart:
            return read_array(reader, out);
        default:
            return reader.fail_invalid_type(expecting_struct<T>());
        }
    }

    static void write(JsonWriter& writer, const T& value)
    {
        writer.begin_object();
        JsonWriter::Cursor cursor;
        for_each_field<T>([&](const auto& field, auto) {
            if (field.omitted(value)) return;
            using Type = typename std::remove_cvref_t<decltype(field)>::value_type;
            writer.key(cursor, field.name);
            JsonCodec<Type>::write(writer, field.get(value));
        });
        writer.end_object(cursor);
    }

private:
    using FieldReader = bool (*)(JsonReader&, T&);

    template <std::size_t I> static bool read_field(JsonReader& reader, T& out)
    {
        constexpr const auto& field = field_at<T, I>;
        using Type = typename std::remove_cvref_t<decltype(field)>::value_type;
        JsonKeyScope scope(reader, field.name);
        return JsonCodec<Type>::read(reader, field.get(out));
    }

    static constexpr std::array<FieldReader, count> field_readers =
        []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<FieldReader, count> { &read_field<I>... };
    }
    (std::make_index_sequence<count> {});

    static bool read_map(JsonReader& reader, T& out)
    {
        if (!reader.enter_object()) return false;
        std::uint64_t seen = 0;
        JsonCursor cursor;
        for (;;) {
            bool has_member = false;
            std::string_view key;
            if (!reader.next_member(cursor, has_member, key)) return false;
            if (!has_member) break;
            std::optional<std::size_t> index = field_index_by_name<T>(key);
            if (!index) {
                if constexpr (denies_unknown_fields<T>)
                    return reader.fail_unknown_field(key, field_names<T>);
                else if (!reader.skip_value())
                    return false;
                continue;
            }
            std::uint64_t bit = std::uint64_t { 1 } << *index;
            if ((seen & bit) != 0) return reader.fail_duplicate_field(field_names<T>[*index]);
            seen |= bit;
            if (!field_readers[*index](reader, out)) return false;
        }
        for (std::size_t i = 0; i < count; ++i)
            if ((seen & (std::uint64_t { 1 } << i)) == 0 && !fields_that_may_be_missing<T>[i])
                return reader.fail_missing_field(field_names<T>[i]);
        reader.leave();
        return true;
    }

    static bool read_array(JsonReader& reader, T& out)
    {
        if (!reader.enter_array()) return false;
        JsonCursor cursor;
        bool ended = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!ended) {
                bool has_element = false;
                if (!reader.next_element(cursor, has_element)) return false;
                ended = !has_element;
            }
            if (ended) {
                // The field keeps the struct's default (absent for the optional kinds).
                if (!fields_with_default<T>[i])
                    return reader.fail_invalid_length(i, expecting_struct_with_elements<T>());
                continue;
            }
            if (!field_readers[i](reader, out)) return false;
        }
        if (!ended && !reader.close_array_exactly()) return false;
        reader.leave();
        return true;
    }
};

// Reads one value of T; on success the reader stands just after it.
template <JsonReadable T> Result<T> read_json(JsonReader& reader)
{
    T value {};
    if (!JsonCodec<T>::read(reader, value)) return fail(reader.to_error());
    return value;
}

// Reads a whole document holding one value of T; only white space may follow it. The
// structured error is in `reader` when the result is an error.
template <JsonReadable T> Result<T> read_json_document(JsonReader& reader)
{
    T value {};
    if (!JsonCodec<T>::read(reader, value) || !reader.finish()) return fail(reader.to_error());
    return value;
}

template <JsonReadable T> Result<T> read_json_document(std::string_view text, JsonReaderOptions options = {})
{
    JsonReader reader(text, options);
    return read_json_document<T>(reader);
}

template <typename T>
void write_json(const T& value, std::string& out, JsonLayout layout = JsonLayout::compact())
{
    JsonWriter writer(out, layout);
    JsonCodec<T>::write(writer, value);
}

template <typename T> std::string to_json_text(const T& value, JsonLayout layout = JsonLayout::compact())
{
    std::string out;
    write_json(value, out, layout);
    return out;
}

} // namespace velmora::model
