#pragma once
// The desktop shell's host in its parts: the main loop, the windows with their pages, the tray
// and notifications. Callers take the part they use; only the program's entry runs the whole.

#include "base/error.hpp"
#include "platform/main_loop.hpp"
#include "platform/notifier.hpp"
#include "platform/tray.hpp"
#include "platform/window_host.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// One file the asset scheme serves.
struct HostAsset {
    std::string_view mime_type;
    std::string_view content;
};
// Looks up a path relative to the front end's root ("index.html", "assets/index.js").
using AssetLookup = std::function<std::optional<HostAsset>(std::string_view path)>;

struct ShellHandlers {
    LoopHandlers loop;
    WindowHandlers windows;
};

struct ShellHostConfig {
    std::string application_id;
    AssetLookup assets;
    // Sent with every served page.
    std::string content_security_policy;
    // Directory for files the tray needs on disk (its icon).
    std::string runtime_directory;
    // A PNG file's bytes: the icon of every window. Empty: the window manager's default.
    std::string_view window_icon_png;
    // Windows the host creates before set-up runs.
    std::vector<WindowAttributes> startup_windows;
    // Developer builds: the web inspector and the context menu.
    bool developer_tools = false;
    // Test builds: a script that reports what the page shows through probe_report.
    std::optional<std::string> page_probe;
};

class ShellHost {
public:
    virtual ~ShellHost() = default;

    virtual MainLoop& loop() = 0;
    virtual WindowHost& windows() = 0;
    virtual Tray& tray() = 0;
    virtual Notifier& notifier() = 0;

    // Main thread only. Creates the start-up windows (a failure ends with exit code 1), then
    // runs the loop until it ends; returns the exit code.
    virtual int run(ShellHandlers handlers) = 0;
};

// The GTK and WebKitGTK host; declines without a display.
Result<std::unique_ptr<ShellHost>> make_gtk_shell_host(ShellHostConfig config);

} // namespace velmora::platform
