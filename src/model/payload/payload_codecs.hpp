#pragma once
// JSON codecs of the two value kinds that only the front end's payloads use: a date-time, written
// as its RFC 3339 text, and a text-keyed map, written as an object in the map's order. Both are
// write-only, since the front end is the only reader. Include this header wherever either codec
// is needed, so the program has one definition of each.

#include "model/json/json_codec.hpp"
#include "model/payload/date_time.hpp"

#include <map>
#include <string>

namespace velmora::model {

template <> struct JsonCodec<DateTime> {
    static void write(JsonWriter& writer, const DateTime& value)
    {
        std::string text;
        append_rfc3339(text, value);
        writer.string(text);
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
