#pragma once
// Taking a command's named arguments out of its argument object, with the bridge's texts:
//   invalid args `name` for command `rename_group`: missing required key `name`
//   invalid args `name` for command `rename_group`: invalid type: integer `5`, expected a string

#include "base/error.hpp"
#include "model/json/json_value.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velmora::core {

Error argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The value under `key`, or the missing-key error.
Result<const nlohmann::json*> argument_value(
    const nlohmann::json& arguments, std::string_view command, std::string_view key);

template <model::JsonValueReadable T>
Result<T> take_argument(const nlohmann::json& arguments, std::string_view command, std::string_view key)
{
    auto value = argument_value(arguments, command, key);
    if (!value) return fail(std::move(value.error()));
    auto read = model::read_json_value<T>(**value);
    if (!read) return fail(argument_error(command, key, read.error().message()));
    return read;
}

// Absent and null both give none.
template <model::JsonValueReadable T>
Result<std::optional<T>> take_optional_argument(
    const nlohmann::json& arguments, std::string_view command, std::string_view key)
{
    if (!arguments.is_object() || !arguments.contains(key) || arguments.at(std::string(key)).is_null())
        return std::optional<T> {};
    auto read = take_argument<T>(arguments, command, key);
    if (!read) return fail(std::move(read.error()));
    return std::optional<T>(std::move(*read));
}

} // namespace velmora::core
