// The GTK 3 and WebKitGTK 4.1 shell host: its parts, put together and run.
#include "base/log.hpp"
#include "platform/linux/gtk_main_loop.hpp"
#include "platform/linux/gtk_notifier.hpp"
#include "platform/linux/gtk_tray.hpp"
#include "platform/linux/gtk_web_bridge.hpp"
#include "platform/linux/gtk_window_host.hpp"
#include "platform/shell_host.hpp"

#include <gtk/gtk.h>

namespace velmora::platform {
namespace {

class GtkShellHost final : public ShellHost {
public:
    explicit GtkShellHost(ShellHostConfig config)
        : m_config(std::move(config))
        , m_bridge(m_loop,
              { m_config.assets, m_config.content_security_policy, m_config.developer_tools,
                  m_config.page_probe })
        , m_windows(m_loop, m_bridge)
        , m_tray(m_config.runtime_directory)
        , m_notifier(m_config.application_id)
    {
    }

    MainLoop& loop() override { return m_loop; }
    WindowHost& windows() override { return m_windows; }
    Tray& tray() override { return m_tray; }
    Notifier& notifier() override { return m_notifier; }

    int run(ShellHandlers handlers) override
    {
        m_windows.set_handlers(std::move(handlers.windows));
        gtk::GtkWindowHost::set_default_icon(m_config.window_icon_png);
        for (const auto& attributes : m_config.startup_windows) {
            if (auto created = m_windows.create_window(attributes); !created) {
                VELMORA_ERROR(log_targets::lib, "could not create the window {}: {}", attributes.label,
                    created.error());
                return 1;
            }
        }
        // Bridge calls that arrive before set-up finished wait for it.
        LoopHandlers loop = std::move(handlers.loop);
        loop.setup = [this, setup = std::move(loop.setup)]() -> Result<void> {
            Result<void> set_up = setup ? setup() : Result<void> {};
            if (set_up) m_bridge.open();
            return set_up;
        };
        return m_loop.run(std::move(loop));
    }

private:
    ShellHostConfig m_config;
    gtk::GtkMainLoop m_loop;
    gtk::WebBridge m_bridge;
    gtk::GtkWindowHost m_windows;
    gtk::StatusNotifierTray m_tray;
    gtk::LibnotifyNotifier m_notifier;
};

} // namespace

Result<std::unique_ptr<ShellHost>> make_gtk_shell_host(ShellHostConfig config)
{
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display to open windows on");
    return std::unique_ptr<ShellHost>(std::make_unique<GtkShellHost>(std::move(config)));
}

} // namespace velmora::platform
