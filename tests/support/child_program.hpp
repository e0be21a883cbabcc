#pragma once
// Programs run by tests: bounded, with their input and output through pipes, ended (TERM,
// then KILL) when dropped.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velmora::testing {

struct ProgramResult {
    std::optional<int> exit_code; // nullopt: it did not end within the limit and was killed
    std::string output;
};

// Runs `argv` with DISPLAY=`display`, feeds `input`, collects standard output, and waits at
// most `limit` for all of it.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& display,
    std::string_view input, std::chrono::milliseconds limit);

// A program that keeps running (xclip serving a selection) until dropped.
class BackgroundProgram {
public:
    BackgroundProgram() = default;
    BackgroundProgram(
        const std::vector<std::string>& argv, const std::string& display, std::string_view input);
    BackgroundProgram(BackgroundProgram&& other) noexcept;
    BackgroundProgram& operator=(BackgroundProgram&& other) noexcept;
    ~BackgroundProgram();
    bool running();
    void stop();

private:
    pid_t m_pid = -1;
};

// A program the test talks with while it runs (a peer holding connections): lines are read from
// its standard output; dropping it closes its input (its cue to end), then ends it.
class TalkingProgram {
public:
    explicit TalkingProgram(const std::vector<std::string>& argv);
    TalkingProgram(const TalkingProgram&) = delete;
    TalkingProgram& operator=(const TalkingProgram&) = delete;
    ~TalkingProgram();
    // The next output line that starts with `prefix` (without its newline), read within `limit`.
    std::optional<std::string> read_line(std::string_view prefix, std::chrono::milliseconds limit);
    void close_input();
    void stop();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
};

bool have_program(const std::string& name);

} // namespace velmora::testing
