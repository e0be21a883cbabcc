#pragma once
// Small helpers for tests that run code in a child process (fork is the point of those tests:
// a clean process environment, or a process to kill).

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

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
    int exit_status = -1;
};

// Runs `body` in a child with its standard output and error captured; the child exits with
// body's result without running the parent's exit handlers.
template <typename Body> ChildOutput run_in_child(Body&& body)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(pipe_fds[1]);
    ChildOutput result;
    result.output = read_all_and_close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace velmora::testing
