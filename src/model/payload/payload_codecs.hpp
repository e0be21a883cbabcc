#pragma once
// JSON codecs of two value kinds of the front end's payloads: a date-time, as its RFC 3339 text
// (written in UTC, read in the relaxed forms of parse_rfc3339, as on the wire), and a text-keyed
// map, written as an object in the map's order (write-only: the front end is its only reader).
// Include this header wherever either codec is needed, so the program has one definition of
// each.

#include "model/json/json_codec.hpp"
#include "model/payload/date_time.hpp"

#include <map>
#include <string>

namespace velmora::model {

template <> struct JsonCodec<DateTime> {
    static bool read(JsonReader& reader, DateTime& out)
    {
        if (reader.peek() != JsonToken::String) return reader.fail_invalid_type(date_time_expecting);
        std::string text;
        if (!reader.read_string(text)) return false;
        auto parsed = parse_rfc3339(text);
        if (!parsed)
            return reader.fail(
                JsonErrorKind::InvalidValue, std::string(date_time_parse_error_text(parsed.error())));
        out = *parsed;
        return true;
    }
    static void write(JsonWriter& writer, const DateTime& value)
    {
        writer.string(format_rfc3339(value).view());
    }
};

template <typename Value, typename Compare, typename Allocator>
struct JsonCodec<std::map<std::string, Value, Compare, Allocator>> {
    static void write(JsonWriter& writer, const std::map<std::string, Value, Compare, Allocator>& values)
    {
        writer.begin_object();
        JsonWriter::Cursor cursor;
        for (const auto& [key, value] : values) {
            writer.key(cursor, key);
            JsonCodec<Value>::write(writer, value);
        }
        writer.end_object(cursor);
    }
};

} // namespace velmora::model
