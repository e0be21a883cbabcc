#pragma once
// A private Secret Service for tests: a D-Bus session bus and gnome-keyring-daemon with a login
// keyring unlocked by a fixed password, homed in a temporary directory. Started once per test
// process (GLib keeps one session bus connection per process) and stopped at exit.

#include "child_process.hpp"
#include "temporary_directory.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::testing {

class PrivateSecretService {
public:
    // Started on first use; `failure()` says why it could not be.
    static PrivateSecretService& instance()
    {
        static PrivateSecretService service;
        return service;
    }

    bool running() const { return !m_failure; }
    const std::string& failure() const { return *m_failure; }

    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    ~PrivateSecretService()
    {
        stop(m_keyring_pid);
        stop(m_bus_pid);
    }

private:
    PrivateSecretService() { m_failure = start(); }

    static std::optional<std::filesystem::path> find_program(const char* name)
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

    static void stop(pid_t& pid)
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    std::optional<std::string> start()
    {
        const auto bus_program = find_program("dbus-daemon");
        const auto keyring_program = find_program("gnome-keyring-daemon");
        if (!bus_program) return "dbus-daemon is not installed";
        if (!keyring_program) return "gnome-keyring-daemon is not installed";

        const auto home = m_directory.path() / "home";
        const auto runtime = m_directory.path() / "run";
        std::filesystem::create_directories(home / ".local" / "share");
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms(0700));

        // The bus prints its address on a pipe once it listens.
        int address_pipe[2];
        if (::pipe(address_pipe) != 0) return "pipe failed";
        const std::string listen = "--address=unix:path=" + (m_directory.path() / "bus").string();
        m_bus_pid = ::fork();
        if (m_bus_pid == 0) {
            ::dup2(address_pipe[1], 3);
            if (address_pipe[0] != 3) ::close(address_pipe[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(bus_program->c_str(), "dbus-daemon", "--session", "--nofork", "--print-address=3",
                listen.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(address_pipe[1]);
        std::string address = read_line(address_pipe[0]);
        ::close(address_pipe[0]);
        if (address.empty()) return "dbus-daemon did not start";
        // Before GLib first looks at the session bus in this process.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        int password_pipe[2];
        if (::pipe(password_pipe) != 0) return "pipe failed";
        m_keyring_pid = ::fork();
        if (m_keyring_pid == 0) {
            ::dup2(password_pipe[0], STDIN_FILENO);
            ::close(password_pipe[0]);
            ::close(password_pipe[1]);
            const int log
                = ::open((m_directory.path() / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::execl(keyring_program->c_str(), "gnome-keyring-daemon", "--foreground", "--unlock",
                "--components=secrets", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(password_pipe[0]);
        write_all(password_pipe[1], "velmora-test-password");
        ::close(password_pipe[1]);

        return wait_for_service();
    }

    static std::string read_line(int fd)
    {
        std::string line;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // The keyring takes a moment to claim its bus name; a bounded wait, not a timed assertion.
    std::optional<std::string> wait_for_service()
    {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            std::string text = error->message;
            g_error_free(error);
            return "cannot connect to the private bus: " + text;
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::optional<std::string> failure = "gnome-keyring-daemon did not claim org.freedesktop.secrets";
        while (std::chrono::steady_clock::now() < give_up) {
            GVariant* reply
                = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            gboolean owned = FALSE;
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            if (owned) {
                failure.reset();
                break;
            }
            int status = 0;
            if (::waitpid(m_keyring_pid, &status, WNOHANG) == m_keyring_pid) {
                m_keyring_pid = -1;
                failure = "gnome-keyring-daemon exited at start";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        g_object_unref(bus);
        return failure;
    }

    TemporaryDirectory m_directory;
    pid_t m_bus_pid = -1;
    pid_t m_keyring_pid = -1;
    std::optional<std::string> m_failure;
};

} // namespace velmora::testing
