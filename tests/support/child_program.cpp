#include "support/child_program.hpp"

#include "support/child_process.hpp"

#include <array>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Spawned {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

Spawned spawn(const std::vector<std::string>& argv, const std::string& display, bool capture_output)
{
    int input_pipe[2] = { -1, -1 };
    int output_pipe[2] = { -1, -1 };
    if (::pipe2(input_pipe, O_CLOEXEC) != 0) return {};
    if (capture_output && ::pipe2(output_pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = start_program(argv,
        ChildSetup { .input = input_pipe[0],
            .output = capture_output ? output_pipe[1] : null_device,
            .errors = null_device,
            .ends_with_parent = false,
            .own_group = true,
            .environment = { { "DISPLAY", display } } });
    ::close(input_pipe[0]);
    if (capture_output) ::close(output_pipe[1]);
    return { pid, input_pipe[1], capture_output ? output_pipe[0] : -1 };
}

} // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& display,
    std::string_view input, std::chrono::milliseconds limit)
{
    ProgramResult result;
    Spawned child = spawn(argv, display, true);
    if (child.pid <= 0) return result;
    const auto deadline = Clock::now() + limit;
    ::fcntl(child.input, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty()) {
        ::close(child.input);
        child.input = -1;
    }
    bool output_open = true;
    while (Clock::now() < deadline && (output_open || child.input >= 0)) {
        std::array<pollfd, 2> descriptors { pollfd { child.output, POLLIN, 0 },
            pollfd { child.input, POLLOUT, 0 } };
        const int count = child.input >= 0 ? 2 : 1;
        ::poll(descriptors.data(), count, 50);
        if (child.input >= 0 && (descriptors[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t sent = ::write(child.input, input.data() + written, input.size() - written);
            if (sent > 0) written += static_cast<std::size_t>(sent);
            if (sent < 0 || written == input.size()) {
                ::close(child.input);
                child.input = -1;
            }
        }
        if ((descriptors[0].revents & (POLLIN | POLLHUP)) != 0) {
            std::array<char, 65536> buffer;
            const ssize_t got = ::read(child.output, buffer.data(), buffer.size());
            if (got > 0)
                result.output.append(buffer.data(), static_cast<std::size_t>(got));
            else
                output_open = false;
        }
    }
    if (child.input >= 0) ::close(child.input);
    ::close(child.output);
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end_group(child.pid);
    return result;
}

BackgroundProgram::BackgroundProgram(
    const std::vector<std::string>& argv, const std::string& display, std::string_view input)
{
    Spawned child = spawn(argv, display, false);
    m_pid = child.pid;
    if (child.input >= 0) {
        std::size_t written = 0;
        while (written < input.size()) {
            const ssize_t sent = ::write(child.input, input.data() + written, input.size() - written);
            if (sent <= 0) break;
            written += static_cast<std::size_t>(sent);
        }
        ::close(child.input);
    }
}

BackgroundProgram::BackgroundProgram(BackgroundProgram&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
{
}

BackgroundProgram& BackgroundProgram::operator=(BackgroundProgram&& other) noexcept
{
    if (this != &other) {
        stop();
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

BackgroundProgram::~BackgroundProgram()
{
    stop();
}

bool BackgroundProgram::running()
{
    return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void BackgroundProgram::stop()
{
    if (m_pid <= 0) return;
    end_group(m_pid);
    m_pid = -1;
}

TalkingProgram::TalkingProgram(const std::vector<std::string>& argv)
{
    const char* display = std::getenv("DISPLAY");
    Spawned child = spawn(argv, display != nullptr ? display : "", true);
    m_pid = child.pid;
    m_input = child.input;
    m_output = child.output;
}

TalkingProgram::~TalkingProgram()
{
    stop();
}

std::optional<std::string> TalkingProgram::read_line(std::string_view prefix, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (line.starts_with(prefix)) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (m_output < 0 || left.count() <= 0) return std::nullopt;
        pollfd descriptor { m_output, POLLIN, 0 };
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        std::array<char, 4096> buffer;
        const ssize_t got = ::read(m_output, buffer.data(), buffer.size());
        if (got <= 0) {
            ::close(m_output);
            m_output = -1;
            continue;
        }
        m_pending.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

void TalkingProgram::close_input()
{
    if (m_input >= 0) ::close(std::exchange(m_input, -1));
}

void TalkingProgram::stop()
{
    close_input();
    if (m_pid > 0) {
        // Its cue to end is the closed input; a program that does not is ended by signal.
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        bool ended = false;
        while (!ended && Clock::now() < deadline) {
            ended = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) end_group(m_pid);
        m_pid = -1;
    }
    if (m_output >= 0) ::close(std::exchange(m_output, -1));
}

bool have_program(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace velmora::testing
