#include "platform/win32/win32_command_line.hpp"

namespace velmora::platform::win32 {

std::string quote_argument(std::string_view argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is doubled and the
        // quote escaped.
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: backslashes before it are doubled.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string command_line(std::string_view program, const std::vector<std::string>& arguments)
{
    // The program name is read up to the next quote, without escapes.
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& argument : arguments)
        line += " " + quote_argument(argument);
    return line;
}

} // namespace velmora::platform::win32
