#include "model/json/json_value.hpp"

#include "base/float_text.hpp"
#include "base/utf8.hpp"

#include <cmath>

namespace velmora::model {

bool JsonValueReader::fail(JsonErrorKind kind, std::string text)
{
    if (m_failed) return false;
    m_failed = true;
    m_error.kind = kind;
    m_error.text = std::move(text);
    if (m_error.key.empty()) m_error.key = std::string(m_key);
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

bool JsonValueReader::fail_invalid_type_found(std::string found, std::string_view expected)
{
    if (m_failed) return false;
    std::string text = "invalid type: " + found + ", expected " + std::string(expected);
    m_error.found = std::move(found);
    m_error.expected = std::string(expected);
    return fail(JsonErrorKind::InvalidType, std::move(text));
}

bool JsonValueReader::fail_invalid_value(std::string found, std::string_view expected)
{
    if (m_failed) return false;
    std::string text = "invalid value: " + found + ", expected " + std::string(expected);
    m_error.found = std::move(found);
    m_error.expected = std::string(expected);
    return fail(JsonErrorKind::InvalidValue, std::move(text));
}

bool JsonValueReader::fail_invalid_length(std::size_t length, std::string_view expected)
{
    if (m_failed) return false;
    m_error.expected = std::string(expected);
    return fail(JsonErrorKind::InvalidLength,
        "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

bool JsonValueReader::fail_missing_field(std::string_view key)
{
    if (m_failed) return false;
    m_error.key = std::string(key);
    return fail(JsonErrorKind::MissingField, json_text::concat({ "missing field `", key, "`" }));
}

bool JsonValueReader::fail_unknown_field(std::string_view key, std::span<const std::string_view> expected)
{
    if (m_failed) return false;
    m_error.key = std::string(key);
    m_error.expected = json_text::expected_one_of(expected);
    return fail(JsonErrorKind::UnknownField,
        json_text::concat({ "unknown field `", key, "`, expected ", m_error.expected }));
}

bool JsonValueReader::fail_unknown_variant(std::string_view text, std::span<const std::string_view> expected)
{
    if (m_failed) return false;
    m_error.found = json_text::concat({ "`", text, "`" });
    m_error.expected = json_text::expected_one_of(expected);
    return fail(
        JsonErrorKind::UnknownVariant, "unknown variant " + m_error.found + ", expected " + m_error.expected);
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
