#include "model/json/json_error.hpp"

#include "base/text_excerpt.hpp"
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
    auto in_backticks = [](std::string_view name) { return concat({ "`", name, "`" }); };
    switch (names.size()) {
    case 0:
        return "there are none";
    case 1:
        return in_backticks(names[0]);
    case 2:
        return in_backticks(names[0]) + " or " + in_backticks(names[1]);
    default: {
        std::string text = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) text += ", ";
            text += in_backticks(names[i]);
        }
        return text;
    }
    }
}

std::string quoted(std::string_view text)
{
    auto excerpt = escaped_excerpt(text, [](std::string_view part) {
        std::string out;
        append_json_string(out, part);
        return out;
    });
    return excerpt.head + excerpt.tail;
}

std::string quoted_name(std::string_view text)
{
    return concat({ "`", excerpt_head(text), "`", excerpt_tail(text) });
}

} // namespace json_text

} // namespace velmora::model
