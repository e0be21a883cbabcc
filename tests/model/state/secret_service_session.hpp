#pragma once
// Private D-Bus session buses and a private Secret Service for tests.
//
// Every daemon is started by the test process, dies with it however it ends (end_with_parent)
// and is killed at the end of its owner's life. The buses name no service directories, so
// nothing is ever started on demand: no prompter, no second keyring, nothing that could
// outlive the test.

#include "platform/linux/secret_service_key.hpp"
#include "support/child_process.hpp"
#include "temporary_directory.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::testing {

// A D-Bus session bus of its own, listening on a socket in `directory`.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& directory) { m_failure = start(directory); }
    ~PrivateSessionBus() { kill_and_reap(m_pid); }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::optional<std::string>& failure() const { return m_failure; }
    const std::string& address() const { return m_address; }

private:
    std::optional<std::string> start(const std::filesystem::path& directory)
    {
        const auto program = find_program("dbus-daemon");
        if (!program) return "dbus-daemon is not installed";
        const auto config = directory / "bus.conf";
        {
            std::ofstream file(config);
            file << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <type>session</type>\n"
                    "  <listen>unix:path="
                 << (directory / "bus").string()
                 << "</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n";
        }
        const std::string config_option = "--config-file=" + config.string();

        // The bus prints its address on a pipe once it listens.
        int address_pipe[2];
        if (::pipe2(address_pipe, O_CLOEXEC) != 0) return "pipe failed";
        m_pid = start_program({ "dbus-daemon", config_option, "--nofork", "--print-address=3" },
            ChildSetup {
                .output = null_device, .errors = null_device, .descriptors = { { 3, address_pipe[1] } } },
            *program);
        ::close(address_pipe[1]);
        m_address = read_line(address_pipe[0]);
        ::close(address_pipe[0]);
        if (m_address.empty()) return "dbus-daemon did not start";
        return std::nullopt;
    }

    static std::string read_line(int fd)
    {
        std::string line;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    pid_t m_pid = -1;
    std::string m_address;
    std::optional<std::string> m_failure;
};

// A socket that takes connections into its backlog and never says a word: a session bus that
// hangs.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_fd, 16) == 0;
    }
    ~SilentSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool listening() const { return m_listening; }
    std::string address() const { return "unix:path=" + m_path.string(); }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_listening = false;
};

// Owns org.freedesktop.secrets on a bus and never answers a call: a Secret Service that hangs
// (as one does behind an unlock prompt nobody answers).
class SilentSecretService {
public:
    explicit SilentSecretService(const std::string& address)
    {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (m_connection == nullptr) {
            m_failure = error->message;
            g_error_free(error);
            return;
        }
        g_dbus_connection_set_exit_on_close(m_connection, FALSE);
        // Incoming calls are dropped before GDBus could answer them, even with an error.
        m_filter = g_dbus_connection_add_filter(
            m_connection,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    g_object_unref(message);
                    return nullptr;
                }
                return message;
            },
            nullptr, nullptr);
        GVariant* reply
            = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) {
            m_failure = error->message;
            g_error_free(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        if (result != 1) m_failure = "could not own org.freedesktop.secrets";
    }
    ~SilentSecretService()
    {
        if (m_connection == nullptr) return;
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    const std::optional<std::string>& failure() const { return m_failure; }

private:
    GDBusConnection* m_connection = nullptr;
    guint m_filter = 0;
    std::optional<std::string> m_failure;
};

// gnome-keyring-daemon on the bus at `bus_address`, homed in `directory`. With a password it
// opens (making it on first use) a login keyring that is the default; without one there is no
// default keyring, and storing in it would take a prompt. It talks to the daemon over a
// connection of its own, so the process's shared session bus is left alone.
class KeyringDaemon {
public:
    KeyringDaemon(
        const std::filesystem::path& directory, const std::string& bus_address, const char* password)
    {
        m_failure = start(directory, bus_address, password);
    }
    ~KeyringDaemon()
    {
        if (m_connection != nullptr) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        kill_and_reap(m_pid);
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    const std::optional<std::string>& failure() const { return m_failure; }

    // Locks the default keyring (gnome-keyring locks without a prompt).
    std::optional<std::string> lock_default()
    {
        GError* error = nullptr;
        GVariant* alias
            = g_dbus_connection_call_sync(m_connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (alias == nullptr) return take_error(error);
        const gchar* path = nullptr;
        g_variant_get(alias, "(&o)", &path);
        const gchar* paths[] = { path, nullptr };
        GVariant* reply
            = g_dbus_connection_call_sync(m_connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
                G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_variant_unref(alias);
        if (reply == nullptr) return take_error(error);
        g_variant_unref(reply);
        return std::nullopt;
    }

    static std::optional<std::string> take_error(GError* error)
    {
        if (error == nullptr) return std::nullopt;
        std::string text = error->message;
        g_error_free(error);
        return text;
    }

private:
    std::optional<std::string> start(
        const std::filesystem::path& directory, const std::string& bus_address, const char* password)
    {
        const auto keyring_program = find_program("gnome-keyring-daemon");
        if (!keyring_program) return "gnome-keyring-daemon is not installed";
        const auto home = directory / "home";
        const auto runtime = directory / "run";
        std::filesystem::create_directories(home / ".local" / "share");
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms(0700));

        int password_pipe[2];
        if (::pipe2(password_pipe, O_CLOEXEC) != 0) return "pipe failed";
        const int log
            = ::open((directory / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> argv { "gnome-keyring-daemon", "--foreground" };
        if (password != nullptr) argv.emplace_back("--unlock");
        argv.emplace_back("--components=secrets");
        m_pid = start_program(argv,
            ChildSetup { .input = password_pipe[0],
                .output = log,
                .errors = log,
                .environment = { { "DBUS_SESSION_BUS_ADDRESS", bus_address }, { "HOME", home.string() },
                    { "XDG_DATA_HOME", (home / ".local" / "share").string() },
                    { "XDG_CONFIG_HOME", (home / ".config").string() },
                    { "XDG_RUNTIME_DIR", runtime.string() }, { "DISPLAY", std::nullopt } } },
            *keyring_program);
        if (log >= 0) ::close(log);
        ::close(password_pipe[0]);
        if (password != nullptr) write_all(password_pipe[1], password);
        ::close(password_pipe[1]);

        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (m_connection == nullptr) return "cannot connect to the bus: " + *take_error(error);
        g_dbus_connection_set_exit_on_close(m_connection, FALSE);
        return wait_for_service();
    }

    // The keyring takes a moment to claim its bus name; a bounded wait, not a timed assertion.
    std::optional<std::string> wait_for_service()
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            GVariant* reply
                = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            gboolean owned = FALSE;
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            if (owned) return std::nullopt;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return "gnome-keyring-daemon exited at start";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "gnome-keyring-daemon did not claim org.freedesktop.secrets";
    }

    pid_t m_pid = -1;
    GDBusConnection* m_connection = nullptr;
    std::optional<std::string> m_failure;
};

// gnome-keyring-daemon with a login keyring unlocked by a fixed password on a private session
// bus, homed in a temporary directory. Started once per test process (GLib keeps one session
// bus connection per process, so the address cannot change later) and stopped at exit.
class PrivateSecretService {
public:
    static constexpr const char* password = "velmora-test-password";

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
        if (m_session) g_free(m_session);
    }

    // Removes every key item the backend may have stored, so each test starts with none.
    std::optional<std::string> clear_keys()
    {
        GError* error = nullptr;
        secret_password_clear_sync(&platform::wrapping_key_schema(), nullptr, &error,
            platform::wrapping_key_purpose_attribute, platform::wrapping_key_purpose, nullptr);
        return take(error);
    }

    // The number of key items, locked or not.
    std::size_t key_items()
    {
        return platform::find_key_items(m_connection, nullptr, nullptr)
            .value_or(platform::KeyItems {})
            .total();
    }

    // The Secret Service API leaves creating and unlocking a collection to prompts; gnome-keyring's
    // own interface does both with the password. Each returns nullopt or the failure.
    std::optional<std::string> create_collection(const char* label, std::string& path)
    {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(
            &properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string(label));
        GVariant* reply = nullptr;
        if (auto failure = call(keyring_interface, "CreateWithMasterPassword",
                g_variant_new("(a{sv}@(oayays))", &properties, master_secret()), "(o)", reply))
            return failure;
        const gchar* created = nullptr;
        g_variant_get(reply, "(&o)", &created);
        path = created;
        g_variant_unref(reply);
        return std::nullopt;
    }

    std::optional<std::string> lock(const std::string& collection)
    {
        const gchar* paths[] = { collection.c_str(), nullptr };
        GVariant* reply = nullptr;
        auto failure
            = call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths), "(aoo)", reply);
        if (reply != nullptr) g_variant_unref(reply);
        return failure;
    }

    std::optional<std::string> unlock(const std::string& collection)
    {
        GVariant* reply = nullptr;
        auto failure = call(keyring_interface, "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", collection.c_str(), master_secret()), "()", reply);
        if (reply != nullptr) g_variant_unref(reply);
        return failure;
    }

private:
    static constexpr const char* keyring_interface
        = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

    PrivateSecretService() { m_failure = start(); }

    std::optional<std::string> start()
    {
        if (m_bus.failure()) return m_bus.failure();
        // Before GLib first looks at the session bus in this process.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().c_str(), 1);
        m_daemon.emplace(m_directory.path(), m_bus.address(), password);
        if (m_daemon->failure()) return m_daemon->failure();
        GError* error = nullptr;
        m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (m_connection == nullptr) return "cannot connect to the private bus: " + *take(error);
        g_dbus_connection_set_exit_on_close(m_connection, FALSE);
        return open_session();
    }

    // A session with the "plain" algorithm, to hand the password over.
    std::optional<std::string> open_session()
    {
        GVariant* reply = nullptr;
        if (auto failure = call("org.freedesktop.Secret.Service", "OpenSession",
                g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)", reply))
            return failure;
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        g_variant_get(reply, "(v&o)", &output, &session);
        m_session = g_strdup(session);
        g_variant_unref(output);
        g_variant_unref(reply);
        return std::nullopt;
    }

    GVariant* master_secret() const
    {
        return g_variant_new("(o@ay@ays)", m_session,
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
    }

    std::optional<std::string> call(const char* interface, const char* method, GVariant* parameters,
        const char* reply_type, GVariant*& reply)
    {
        GError* error = nullptr;
        reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.secrets",
            "/org/freedesktop/secrets", interface, method, parameters, G_VARIANT_TYPE(reply_type),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) return std::string(method) + ": " + *take(error);
        return std::nullopt;
    }

    static std::optional<std::string> take(GError* error)
    {
        if (error == nullptr) return std::nullopt;
        std::string text = error->message;
        g_error_free(error);
        return text;
    }

    TemporaryDirectory m_directory;
    PrivateSessionBus m_bus { m_directory.path() };
    std::optional<KeyringDaemon> m_daemon;
    GDBusConnection* m_connection = nullptr; // the process's shared session bus, kept open
    gchar* m_session = nullptr;
    std::optional<std::string> m_failure;
};

} // namespace velmora::testing
