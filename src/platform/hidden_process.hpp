#pragma once
// Helper processes started without a window (and without a console on Windows), for the
// firewall check and the settings pages. The program path is absolute: a bare name would be
// looked up where a planted file of that name could run instead.

#include "base/error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct HiddenCommand {
    // Absolute path of the program.
    std::string program;
    std::vector<std::string> arguments;
    // Standard output and error go nowhere; otherwise they are the parent's.
    bool discard_output = true;
};

class HiddenProcess {
public:
    // A process still running when dropped is left to run and reaped when it ends.
    virtual ~HiddenProcess() = default;
    // The exit code once the process has ended (a process ended by a signal counts as -1).
    virtual Result<std::optional<int>> poll_exit() = 0;
    // Kills the process and waits for it.
    virtual void kill_and_wait() = 0;
    virtual long id() const = 0;
};

Result<std::unique_ptr<HiddenProcess>> start_hidden_process(const HiddenCommand& command);

} // namespace velmora::platform
