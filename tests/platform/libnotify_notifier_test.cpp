// Desktop notifications against a notification server of the test's own on a private session
// bus: the server holds its answer, as a busy one does, and the program's main loop goes on.
#include "model/state/temporary_directory.hpp"
#include "platform/linux/gtk_notifier.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/session_bus.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// A notification server on its own connection and thread. It records each Notify and answers
// it only when released.
class HoldingServer {
public:
    explicit HoldingServer(const std::string& address)
        : m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
        m_thread = std::thread([this, address] { run(address); });
    }
    ~HoldingServer()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    bool owns_name() const { return m_owned; }
    std::vector<std::string> bodies() const
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    // Answers the held calls and every later one at once.
    void release()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer self) {
                static_cast<HoldingServer*>(self)->answer_held();
                return G_SOURCE_REMOVE;
            },
            this);
    }

private:
    void run(const std::string& address)
    {
        g_main_context_push_thread_default(m_context);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
        static const GDBusInterfaceVTable vtable { &HoldingServer::on_call, nullptr, nullptr, {} };
        guint name = 0;
        if (connection && node) {
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                node->interfaces[0], &vtable, this, nullptr, nullptr);
            name = g_bus_own_name_on_connection(
                connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<HoldingServer*>(self)->m_owned = true;
                },
                nullptr, this, nullptr);
        }
        g_main_loop_run(m_loop);
        answer_held();
        if (name != 0) g_bus_unown_name(name);
        if (node) g_dbus_node_info_unref(node);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(m_context);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<HoldingServer*>(data);
        const std::string name = method;
        if (name == "GetCapabilities") {
            const gchar* capabilities[] = { "body", "body-markup", nullptr };
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "held", "tests", "1", "1.2"));
        } else {
            const gchar* body = nullptr;
            g_variant_get_child(parameters, 4, "&s", &body);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_bodies.emplace_back(body ? body : "");
            }
            self->m_held.push_back(invocation);
            if (self->m_answering) self->answer_held();
        }
    }

    void answer_held()
    {
        m_answering = true;
        for (GDBusMethodInvocation* invocation : std::exchange(m_held, {}))
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
    std::atomic<bool> m_owned = false;
    bool m_answering = false;
    std::vector<GDBusMethodInvocation*> m_held;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_bodies;
};

TEST(LibnotifyNotifier, AServerSlowToAnswerHoldsNeitherTheMainLoopNorTheTextsMarkup)
{
    const auto dbus_daemon = testing::find_program("dbus-daemon");
    if (!dbus_daemon) GTEST_SKIP() << "no dbus-daemon";
    testing::TemporaryDirectory directory;
    const std::string address = "unix:path=" + (directory.path() / "bus").string();
    std::ofstream(directory.path() / "bus.conf") << testing::session_bus_config(address);
    pid_t bus = testing::start_program(
        { "dbus-daemon", "--config-file=" + (directory.path() / "bus.conf").string(), "--nofork" },
        { .output = testing::null_device, .errors = testing::null_device });
    ASSERT_GT(bus, 0);
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(directory.path() / "bus"); }, 10s));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    {
        HoldingServer server(address);
        ASSERT_TRUE(testing::eventually([&] { return server.owns_name(); }, 10s));
        {
            gtk::LibnotifyNotifier notifier("velmora-test");
            // This thread runs the default main context, as the windows' loop does; another
            // looks on while the server holds its answer, asks the loop for work and then lets
            // the server answer. A loop waiting for the answer runs the work only after it.
            GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
            std::atomic<bool> ran = false;
            bool ran_while_held = false;
            std::thread onlooker([&] {
                const bool held = testing::eventually([&] { return !server.bodies().empty(); }, 30s);
                g_idle_add(
                    [](gpointer flag) {
                        *static_cast<std::atomic<bool>*>(flag) = true;
                        return G_SOURCE_REMOVE;
                    },
                    &ran);
                // Well within the 25 s a D-Bus call waits for its answer.
                ran_while_held = held && testing::eventually([&] { return ran.load(); }, 10s);
                server.release();
                g_idle_add(
                    [](gpointer loop) {
                        g_main_loop_quit(static_cast<GMainLoop*>(loop));
                        return G_SOURCE_REMOVE;
                    },
                    loop);
            });
            notifier.notify("Connection request", "<b>Desk</b> & co wants to join");
            g_main_loop_run(loop);
            onlooker.join();
            g_main_loop_unref(loop);
            EXPECT_TRUE(ran_while_held) << "the main loop waited for the notification server";
        }
        EXPECT_EQ(
            server.bodies(), std::vector<std::string> { "&lt;b&gt;Desk&lt;/b&gt; &amp; co wants to join" });
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    testing::kill_and_reap(bus);
}

} // namespace
} // namespace velmora::platform
