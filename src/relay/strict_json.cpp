#include "relay/strict_json.hpp"

#include <algorithm>
#include <vector>

namespace velmora::relay {

namespace {

using model::JsonCursor;
using model::JsonReader;
using model::JsonToken;

constexpr std::string_view type_key = "type";

bool read_type(JsonReader& reader, std::span<const std::string_view> kinds, RelayJsonScan& scan)
{
    if (reader.peek() != JsonToken::String) {
        if (kinds.empty()) return reader.skip_value();
        return reader.fail_invalid_type("a string");
    }
    std::string type;
    if (!reader.read_string(type)) return false;
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), type) == kinds.end())
        return reader.fail_unknown_variant(type, kinds);
    scan.type = std::move(type);
    return true;
}

bool scan_object(JsonReader& reader, std::span<const std::string_view> kinds, RelayJsonScan& scan)
{
    if (!reader.enter_object()) return false;
    std::vector<std::string> keys;
    JsonCursor cursor;
    for (;;) {
        bool has_member = false;
        std::string_view key;
        if (!reader.next_member(cursor, has_member, key)) return false;
        if (!has_member) break;
        std::string owned(key);
        auto place = std::lower_bound(keys.begin(), keys.end(), owned);
        if (place != keys.end() && *place == owned) return reader.fail_duplicate_field(owned);
        keys.insert(place, owned);
        bool ok = owned == type_key ? read_type(reader, kinds, scan) : reader.skip_value();
        if (!ok) return false;
    }
    if (!kinds.empty() && !scan.type) return reader.fail_missing_field(type_key);
    reader.leave();
    return true;
}

bool scan_array(JsonReader& reader, std::span<const std::string_view> kinds, RelayJsonScan& scan)
{
    if (!reader.enter_array()) return false;
    JsonCursor cursor;
    bool first = true;
    for (;;) {
        bool has_element = false;
        if (!reader.next_element(cursor, has_element)) return false;
        if (!has_element) break;
        bool ok = first ? read_type(reader, kinds, scan) : reader.skip_value();
        if (!ok) return false;
        first = false;
    }
    if (!kinds.empty() && !scan.type) return reader.fail_invalid_length(0, "a control with its kind first");
    reader.leave();
    return true;
}

} // namespace

Result<RelayJsonScan> scan_relay_json(std::string_view text, std::span<const std::string_view> kinds)
{
    JsonReader reader(text, relay_json_options);
    RelayJsonScan scan;
    bool ok = true;
    switch (reader.peek()) {
    case JsonToken::ObjectStart:
        ok = scan_object(reader, kinds, scan);
        break;
    case JsonToken::ArrayStart:
        ok = scan_array(reader, kinds, scan);
        break;
    default:
        // Scalars and malformed text: the typed read reports them.
        if (kinds.empty()) return scan;
        ok = reader.fail_invalid_type("a relay control");
        break;
    }
    if (!ok || !reader.finish()) return fail(reader.to_error());
    return scan;
}

} // namespace velmora::relay
