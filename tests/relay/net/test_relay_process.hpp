#pragma once
// The Python test relay as a child process of the test, torn down with the object (also when
// an assertion fails). Every wait is bounded.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::test {

class TestRelayProcess {
public:
    // Starts the relay; ports() is empty when it did not come up within the bound.
    TestRelayProcess(const std::string& script, const std::string& constants, const std::string& tls_dir)
    {
        int in_pipe[2];
        int out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        std::vector<std::string> arguments { "/usr/bin/python3", script, "--constants", constants,
            "--tls-dir", tls_dir };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        close(out_pipe[1]);
        m_stdin = in_pipe[1];
        m_stdout = out_pipe[0];
        if (m_pid < 0) return;

        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd descriptor { m_stdout, POLLIN, 0 };
            if (poll(&descriptor, 1, 200) <= 0) continue;
            char buffer[512];
            const auto got = ::read(m_stdout, buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        if (line.find('\n') != std::string::npos)
            m_ports = nlohmann::json::parse(line.substr(0, line.find('\n')));
    }

    ~TestRelayProcess()
    {
        m_control.close();
        if (m_stdin >= 0) close(m_stdin);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_stdout >= 0) close(m_stdout);
    }

    const nlohmann::json& ports() const { return m_ports; }
    std::uint16_t port(const std::string& name) const { return m_ports.value(name, std::uint16_t { 0 }); }

    // One command on the control port and its answer.
    nlohmann::json command(const nlohmann::json& command)
    {
        namespace asio = boost::asio;
        if (!m_control.is_open()) {
            asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port("control_port"));
            m_control.connect(endpoint);
        }
        asio::write(m_control, asio::buffer(command.dump() + "\n"));
        asio::read_until(m_control, m_buffer, '\n');
        std::istream stream(&m_buffer);
        std::string line;
        std::getline(stream, line);
        return nlohmann::json::parse(line);
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    nlohmann::json m_ports = nlohmann::json::object();
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_control { m_io };
    boost::asio::streambuf m_buffer;
};

} // namespace velmora::test
