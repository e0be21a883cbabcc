#pragma once
// A Windows command line is one text that the started program splits again; most programs split
// it with the rules of CommandLineToArgvW, so each argument is quoted by those rules and arrives
// whole, whatever spaces, quotes or backslashes it holds.

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::win32 {

// One argument as CommandLineToArgvW reads it back: unchanged when it needs no quotes.
std::string quote_argument(std::string_view argument);
// The program in quotes (a program path holds no quote), then each argument quoted.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

} // namespace velmora::platform::win32
