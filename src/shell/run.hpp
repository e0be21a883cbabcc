#pragma once
// The program's start: logging, the single-instance check, the shell host, then the event loop
// with the desktop shell until the exit path ends it.

#include "shell/shell_core.hpp"

#include <string>
#include <vector>

namespace velmora::shell {

// `arguments` excludes the program name. Returns the process's exit code.
int run(ShellCore& core, std::vector<std::string> arguments);

} // namespace velmora::shell
