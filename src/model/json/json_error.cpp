#include "model/json/json_error.hpp"

#include "model/json/json_writer.hpp"

namespace velmora::model {

std::string JsonReadError::message() const
{
    if (line == 0) return text;
    return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace json_text {

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

std::string expected_one_of(std::span<const std::string_view> names)
{
    auto quoted_name = [](std::string_view name) { return concat({ "`", name, "`" }); };
    switch (names.size()) {
    case 0:
        return "there are none";
    case 1:
        return quoted_name(names[0]);
    case 2:
        return quoted_name(names[0]) + " or " + quoted_name(names[1]);
    default: {
        std::string text = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) text += ", ";
            text += quoted_name(names[i]);
        }
        return text;
    }
    }
}

std::string quoted(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

} // namespace json_text

} // namespace velmora::model
