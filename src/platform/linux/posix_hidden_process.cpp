#include "base/async/program_thread.hpp"
#include "platform/hidden_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora::platform {
namespace {

class PosixHiddenProcess final : public HiddenProcess {
public:
    explicit PosixHiddenProcess(pid_t pid)
        : m_pid(pid)
    {
    }
    ~PosixHiddenProcess() override
    {
        if (m_reaped) return;
        // Not waited for: a thread of its own reaps it, so no zombie stays behind.
        std::thread([pid = m_pid] {
            async::set_current_thread_name("velmora-reaper");
            ::waitpid(pid, nullptr, 0);
        }).detach();
    }

    Result<std::optional<int>> poll_exit() override
    {
        if (m_reaped) return m_code;
        int status = 0;
        const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
        if (got < 0) return fail_format("could not wait for process {}: {}", m_pid, std::strerror(errno));
        if (got == 0) return std::optional<int> {};
        m_reaped = true;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_code;
    }

    void kill_and_wait() override
    {
        if (m_reaped) return;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_reaped = true;
        m_code = -1;
    }

    long id() const override { return m_pid; }

private:
    pid_t m_pid;
    bool m_reaped = false;
    std::optional<int> m_code;
};

} // namespace

Result<std::unique_ptr<HiddenProcess>> start_hidden_process(const HiddenCommand& command)
{
    if (command.program.empty() || command.program.front() != '/')
        return fail_format("{}: a helper program is started only by its absolute path", command.program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (command.discard_output) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return fail_format("could not start {}: {}", command.program, std::strerror(error));
    return std::unique_ptr<HiddenProcess>(std::make_unique<PosixHiddenProcess>(pid));
}

} // namespace velmora::platform
