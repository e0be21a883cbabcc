#pragma once
// The desktop shell's main loop: the thread every window, page and tray call runs on.
//
// post() may be called from any thread. It always queues, even on the main thread, so that a
// closure never runs inside its caller and closures run in the order they were posted.

#include "base/error.hpp"
#include "platform/shell_types.hpp"

#include <functional>

namespace velmora::platform {

// What the loop calls back, always on the main thread.
struct LoopHandlers {
    // Runs once as the loop's first work. An error ends the loop at once with exit code 1.
    std::function<Result<void>()> setup;
    // The loop is asked to end (request_exit); Refuse keeps it running.
    std::function<CloseDecision()> exit_requested;
    // The loop has ended; runs once before run() returns.
    std::function<void()> exited;
    // SIGTERM or SIGINT: the program should take its own exit path.
    std::function<void()> terminate_requested;
};

class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Main thread only. Runs the loop until it ends; returns the exit code.
    virtual int run(LoopHandlers handlers) = 0;
    // Asks the loop to end with `code`; the exit request handler may refuse.
    virtual void request_exit(int code) = 0;
    virtual void post(std::function<void()> work) = 0;
};

} // namespace velmora::platform
