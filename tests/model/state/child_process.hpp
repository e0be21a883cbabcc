#pragma once
// Small helpers for tests that run other processes: daemons a test starts for itself, and
// programs that must start with a process state of their own.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora::testing {

// Call in a child right after fork(): the child is killed when the test process ends, however
// it ends (a crash, an abort, ctest's timeout), so nothing a test started outlives it.
inline void end_with_parent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127); // the parent was gone before the line above
}

// Kills a child the test started and reaps it.
inline void kill_and_reap(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    pid = -1;
}

// The first executable `name` on PATH.
inline std::optional<std::filesystem::path> find_program(const char* name)
{
    const char* search = std::getenv("PATH");
    std::string_view rest = search != nullptr ? search : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto end = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, end)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Reads everything from `fd` until end of file and closes it.
inline std::string read_all_and_close(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

inline void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

struct ChildOutput {
    std::string output; // the child's standard output and error
    int exit_status = -1; // -1 when it did not exit normally
    int signal = 0; // the signal that ended it, if one did
};

// An environment change for run_program(): a value to set, or nullopt to unset the variable.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

// Runs `program` with `arguments` in the test's environment changed by `changes`, and returns
// its output once it ends. It ends with the test process, and is stopped by SIGALRM after
// `limit_seconds` at the latest, so a hang fails the test (signal SIGALRM) instead of
// stalling the run.
inline ChildOutput run_program(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::vector<EnvironmentChange>& changes,
    unsigned limit_seconds = 60)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        end_with_parent(parent);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        for (const auto& [name, value] : changes) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::alarm(limit_seconds);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ChildOutput result;
    result.output = read_all_and_close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace velmora::testing
