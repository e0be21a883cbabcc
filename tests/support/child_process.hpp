#pragma once
// The tests' one way to start another process: a program (daemons a test starts for itself,
// programs that must start with a process state of their own) or a piece of the test that runs
// in a child. Everything a program needs (its arguments, its environment) is built before the
// fork, so that only calls that are safe there follow it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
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

// What a child's descriptor is made of: one of the parent's, the null device, or what the test
// process has there itself.
inline constexpr int null_device = -1;
inline constexpr int inherited = -2;

// An environment change: a value to set, or nullopt to unset the variable.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

struct ChildSetup {
    int input = inherited;
    int output = inherited;
    int errors = inherited;
    // Further descriptors: (number in the child, the parent's descriptor put there).
    std::vector<std::pair<int, int>> descriptors;
    // Closes every other descriptor from 3 on.
    bool close_others = false;
    // Killed when the test process ends, however it ends (see end_with_parent).
    bool ends_with_parent = true;
    // Its own process group, so that ending the group ends what it started.
    bool own_group = false;
    // Changes to the test's environment; for programs only.
    std::vector<EnvironmentChange> environment;
    // Stopped by SIGALRM after this many seconds (0: never), so that a hang fails the test
    // instead of stalling the run.
    unsigned alarm_seconds = 0;
};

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

namespace detail {

inline std::vector<std::string> changed_environment(const std::vector<EnvironmentChange>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool changed
            = std::ranges::any_of(changes, [&](const auto& change) { return change.first == name; });
        if (!changed) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

inline std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

inline void place_descriptor(int source, int target, int null)
{
    if (source == inherited) return;
    if (source == null_device) source = null;
    if (source == target) {
        // dup2 onto itself would keep close-on-exec.
        ::fcntl(target, F_SETFD, ::fcntl(target, F_GETFD) & ~FD_CLOEXEC);
        return;
    }
    ::dup2(source, target);
}

// In the child, right after fork.
inline void apply_setup(const ChildSetup& setup, pid_t parent, int null)
{
    if (setup.ends_with_parent) end_with_parent(parent);
    if (setup.own_group) ::setpgid(0, 0);
    place_descriptor(setup.input, STDIN_FILENO, null);
    place_descriptor(setup.output, STDOUT_FILENO, null);
    place_descriptor(setup.errors, STDERR_FILENO, null);
    for (const auto& [target, source] : setup.descriptors)
        place_descriptor(source, target, null);
    if (setup.close_others) {
        for (int fd = 3; fd < 1024; ++fd) {
            const bool kept = std::ranges::any_of(
                setup.descriptors, [&](const auto& entry) { return entry.first == fd; });
            if (!kept) ::close(fd);
        }
    }
    if (setup.alarm_seconds > 0) ::alarm(setup.alarm_seconds);
}

} // namespace detail

// Forks a child that takes `setup` and runs `body`, then exits with what it returned. The pid,
// or -1 when no child could be made.
inline pid_t start_child(const ChildSetup& setup, const std::function<int()>& body)
{
    const pid_t parent = ::getpid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        detail::apply_setup(setup, parent, null);
        if (null >= 0) ::close(null);
        ::_exit(body());
    }
    if (null >= 0) ::close(null);
    return pid;
}

// Starts `argv` (its first word looked up on PATH unless `program` names the file), with the
// test's environment changed by the setup's changes. The pid, or -1.
inline pid_t start_program(const std::vector<std::string>& argv, const ChildSetup& setup,
    const std::optional<std::filesystem::path>& program = std::nullopt)
{
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = detail::changed_environment(setup.environment);
    std::vector<char*> argument_pointers = detail::pointers_to(arguments);
    std::vector<char*> environment_pointers = detail::pointers_to(environment);
    const std::string file = program ? program->string() : argv.at(0);
    const pid_t parent = ::getpid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        detail::apply_setup(setup, parent, null);
        ::execvpe(file.c_str(), argument_pointers.data(), environment_pointers.data());
        ::_exit(127);
    }
    if (null >= 0) ::close(null);
    return pid;
}

// The child's exit code (128 + the signal for one a signal ended), -1 when it is not a child of
// this process, none when it still runs after `limit`.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends a child started in a group of its own and everything in that group: TERM, and KILL
// after `grace`; reaps the child.
inline void end_group(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5))
{
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    if (wait_for_exit(pid, grace)) return;
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

struct ChildOutput {
    std::string output; // the child's standard output and error
    int exit_status = -1; // -1 when it did not exit normally
    int signal = 0; // the signal that ended it, if one did
};

// Runs `program` with `arguments` in the test's environment changed by `changes`, and returns
// its output (standard output and error) once it ends. It ends with the test process, and is
// stopped by SIGALRM after `limit_seconds` at the latest.
inline ChildOutput run_program(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::vector<EnvironmentChange>& changes,
    unsigned limit_seconds = 60)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    std::vector<std::string> argv { program.string() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = start_program(argv,
        ChildSetup { .output = pipe_fds[1],
            .errors = pipe_fds[1],
            .environment = changes,
            .alarm_seconds = limit_seconds },
        program);
    ::close(pipe_fds[1]);
    ChildOutput result;
    if (pid < 0) {
        ::close(pipe_fds[0]);
        return result;
    }
    result.output = read_all_and_close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace velmora::testing
