#pragma once
// An Xvfb server of a test's own, on a display number the server picks (-displayfd), stopped
// when the object goes. Every wait is bounded.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace velmora::test {

namespace detail {

inline pid_t spawn(const std::vector<std::string>& arguments,
    const std::vector<std::string>& extra_environment, std::optional<int> keep_descriptor)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment_text(extra_environment);
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment_text.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    (void)keep_descriptor; // inherited: it was opened without close-on-exec
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `timeout` for the child; true when it ended (its status in `status`).
inline bool wait_child(pid_t pid, std::chrono::milliseconds timeout, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline void stop_child(pid_t pid)
{
    int status = 0;
    kill(pid, SIGTERM);
    if (wait_child(pid, std::chrono::seconds(3), status)) return;
    kill(pid, SIGKILL);
    wait_child(pid, std::chrono::seconds(3), status);
}

} // namespace detail

class XvfbServer {
public:
    // Starts Xvfb with one screen of `geometry`; none (and why in `reason`) when it cannot.
    static std::optional<XvfbServer> start(std::string& reason, std::string geometry = "3840x1080x24")
    {
        int descriptors[2];
        if (pipe(descriptors) != 0) {
            reason = "no pipe for -displayfd";
            return std::nullopt;
        }
        fcntl(descriptors[0], F_SETFD, FD_CLOEXEC);
        const pid_t pid = detail::spawn({ "Xvfb", "-displayfd", std::to_string(descriptors[1]), "-screen",
                                            "0", geometry, "-noreset", "-nolisten", "tcp" },
            {}, descriptors[1]);
        close(descriptors[1]);
        if (pid < 0) {
            close(descriptors[0]);
            reason = "Xvfb could not be started (is it installed?)";
            return std::nullopt;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable { descriptors[0], POLLIN, 0 };
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[16];
            const ssize_t count = read(descriptors[0], buffer, sizeof buffer);
            if (count <= 0) break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        close(descriptors[0]);
        if (number.find('\n') == std::string::npos) {
            detail::stop_child(pid);
            reason = "Xvfb did not report its display number within 15 s";
            return std::nullopt;
        }
        number.erase(number.find('\n'));
        return XvfbServer(pid, ":" + number);
    }

    XvfbServer(XvfbServer&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_display(std::move(other.m_display))
    {
    }
    XvfbServer& operator=(XvfbServer&&) = delete;
    ~XvfbServer()
    {
        if (m_pid > 0) detail::stop_child(m_pid);
    }

    const std::string& display_name() const { return m_display; }

    // Runs a program against this server; false when it fails or outlasts `timeout` (then it
    // is killed).
    bool run(std::vector<std::string> arguments,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        const pid_t pid = detail::spawn(arguments, { "DISPLAY=" + m_display }, std::nullopt);
        if (pid < 0) return false;
        int status = 0;
        if (!detail::wait_child(pid, timeout, status)) {
            detail::stop_child(pid);
            return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    XvfbServer(pid_t pid, std::string display)
        : m_pid(pid)
        , m_display(std::move(display))
    {
    }
    pid_t m_pid;
    std::string m_display;
};

} // namespace velmora::test
