#include "core/commands/command_arguments.hpp"

#include <fmt/format.h>

namespace velmora::core {

Error argument_error(std::string_view command, std::string_view key, std::string_view reason)
{
    return Error::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<const nlohmann::json*> argument_value(
    const nlohmann::json& arguments, std::string_view command, std::string_view key)
{
    if (arguments.is_object()) {
        auto found = arguments.find(key);
        if (found != arguments.end()) return &*found;
    }
    return fail(argument_error(command, key, fmt::format("missing required key `{}`", key)));
}

} // namespace velmora::core
