#pragma once
// velmora-node as a real child process, its standard input and output as the lines a
// NodeDriver speaks over. Every read is bounded, so a silent node fails the test instead of
// stalling it; the child dies with the test process.

#include "support/child_process.hpp"
#include "support/node_driver.hpp"

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace velmora::testing {

// What a driver of such a node waits at most for the answer or line it is after: a bound that
// keeps a broken run from hanging, never a measure.
inline constexpr std::chrono::seconds node_answer_limit { 60 };

class NodeProcess final : public NodeLines {
public:
    // `environment` adds to or replaces the test's own variables (an empty value unsets one).
    NodeProcess(const std::filesystem::path& data_directory,
        std::vector<std::string> arguments = { "--no-discovery" },
        std::vector<std::pair<std::string, std::string>> environment = {})
    {
        int input[2], output[2], errors[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0
            || ::pipe2(errors, O_CLOEXEC) != 0)
            return;
        std::vector<EnvironmentChange> changes { { "VELMORA_DATA_DIR", data_directory.string() },
            { "NO_COLOR", "1" } };
        for (auto& [name, value] : environment) {
            std::optional<std::string> set;
            if (!value.empty()) set = std::move(value);
            std::erase_if(changes, [&](const EnvironmentChange& change) { return change.first == name; });
            changes.emplace_back(std::move(name), std::move(set));
        }
        std::vector<std::string> argv { VELMORA_NODE_PROGRAM };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_pid = start_program(argv,
            ChildSetup { .input = input[0],
                .output = output[1],
                .errors = errors[1],
                .environment = std::move(changes),
                .alarm_seconds = 120 },
            std::filesystem::path(VELMORA_NODE_PROGRAM));
        ::close(input[0]);
        ::close(output[1]);
        ::close(errors[1]);
        m_input = input[1];
        m_output = output[0];
        m_errors = errors[0];
    }
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;
    ~NodeProcess()
    {
        close_input();
        kill_and_reap(m_pid);
        if (m_output >= 0) ::close(m_output);
        if (m_errors >= 0) ::close(m_errors);
    }

    bool write_line(std::string_view line) override
    {
        if (m_input < 0) return false;
        write_all(m_input, std::string(line) + "\n");
        return true;
    }
    void close_input()
    {
        if (m_input >= 0) ::close(m_input);
        m_input = -1;
    }

    // The next line of standard output; nullopt at end of output or after `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20)) override
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd descriptor { m_output, POLLIN, 0 };
            int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            ssize_t count = ::read(m_output, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Waits for the exit (bounded); the exit status, or nullopt when it did not exit normally
    // in time (the child is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            ::usleep(10'000);
        }
        kill_and_reap(m_pid);
        return std::nullopt;
    }

    void terminate() { ::kill(m_pid, SIGTERM); }

    // Reads standard error until it holds `text` (true) or `limit` passes; what was read stays
    // part of error_text().
    bool wait_for_error_text(
        std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_error_buffer.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_errors < 0) return false;
            pollfd descriptor { m_errors, POLLIN, 0 };
            int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char chunk[4096];
            ssize_t count = ::read(m_errors, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            m_error_buffer.append(chunk, static_cast<std::size_t>(count));
        }
        return true;
    }

    // Everything written to standard error (call after the exit).
    std::string error_text()
    {
        if (m_errors < 0) return {};
        std::string text = m_error_buffer + read_all_and_close(m_errors);
        m_errors = -1;
        return text;
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_errors = -1;
    std::string m_buffer;
    std::string m_error_buffer;
};

} // namespace velmora::testing
