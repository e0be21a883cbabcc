#include "model/json/json_value.hpp"

#include "base/float_text.hpp"
#include "base/utf8.hpp"

#include <cmath>

namespace velmora::model {

bool JsonValueReader::fail(JsonErrorKind kind, std::string text)
{
    record(kind, std::move(text));
    return false;
}

std::string JsonValueReader::describe(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
        return json_text::concat({ "integer `", std::to_string(value.get<std::uint64_t>()), "`" });
    case nlohmann::json::value_t::number_integer:
        return json_text::concat({ "integer `", std::to_string(value.get<std::int64_t>()), "`" });
    case nlohmann::json::value_t::number_float:
        return json_text::concat({ "floating point `", float_text(value.get<double>()), "`" });
    case nlohmann::json::value_t::string:
        return "string " + json_text::quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::object:
        return "map";
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::binary:
        return "byte array";
    case nlohmann::json::value_t::discarded:
        return "discarded value";
    }
    return "value";
}

bool JsonValueReader::fail_invalid_type(const nlohmann::json& found, std::string_view expected)
{
    return fail_invalid_type_found(describe(found), expected);
}

std::string JsonValueReader::describe_name(std::string_view text)
{
    return json_text::quoted_name(text);
}

bool JsonValueCodec<std::string>::read(JsonValueReader& reader, const nlohmann::json& json, std::string& out)
{
    if (!json.is_string()) return reader.fail_invalid_type(json, "a string");
    const auto& text = json.get_ref<const std::string&>();
    // nlohmann's parser checks UTF-8, but a value built in code need not hold valid text, and a
    // later writer would pass it on.
    if (!is_valid_utf8(text)) return reader.fail_invalid_value("string with invalid UTF-8", "a string");
    out = text;
    return true;
}

nlohmann::json JsonValueCodec<double>::to_value(double value)
{
    if (!std::isfinite(value)) return nullptr;
    return value;
}

} // namespace velmora::model
