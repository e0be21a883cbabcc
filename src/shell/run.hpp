#pragma once
// The program's start: logging, the single-instance check, the shell host, then the event loop
// with the desktop shell until the exit path ends it.

#include "base/error.hpp"
#include "platform/shell_host.hpp"
#include "shell/shell_core.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::shell {

// Builds the windows, web views and tray of this desktop (the GTK host on Linux).
using ShellHostFactory
    = std::function<Result<std::unique_ptr<platform::ShellHost>>(platform::ShellHostConfig)>;

// `arguments` excludes the program name. Returns the process's exit code.
int run(ShellCore& core, std::vector<std::string> arguments, const ShellHostFactory& make_host);

} // namespace velmora::shell
