#pragma once
// The desktop shell's host: the main loop, the windows (each a web view showing a page of the
// embedded front end), the bridge between pages and the program, the tray and notifications.
//
// Every method may be called from any thread unless it says otherwise. Window work asked from
// another thread is posted to the main thread; post() always queues, even on the main thread,
// so that a closure never runs inside its caller and closures run in the order they were posted.
// Windows are named by label and looked up when the work runs: a window that is gone by then is
// a no-op, never an error.

#include "base/error.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct LogicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A monitor as windows are placed on it (screen_geometry.hpp has the input side's view).
struct HostMonitor {
    PhysicalRect full;
    PhysicalRect work_area;
    int scale_factor = 1;
    bool primary = false;
    friend bool operator==(const HostMonitor&, const HostMonitor&) = default;
};

struct WindowAttributes {
    std::string label;
    // A page of the embedded front end, relative to its root.
    std::string page = "index.html";
    std::string title;
    LogicalSize inner_size;
    std::optional<LogicalSize> minimum_inner_size;
    bool visible = true;
    bool borderless = false;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool taskbar_entry = true;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool focused = true;
    bool focusable = true;
    bool fullscreen = false;
    friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

// One file the asset scheme serves.
struct HostAsset {
    std::string_view mime_type;
    std::string_view content;
};
// Looks up a path relative to the front end's root ("index.html", "assets/index.js").
using AssetLookup = std::function<std::optional<HostAsset>(std::string_view path)>;

// The answer to one bridge call: a JSON text, or an error whose user text the page's promise
// is rejected with. Callable once, from any thread; the host delivers it on the main thread.
using BridgeReply = std::function<void(Result<std::string> answer)>;

struct BridgeCall {
    std::string window_label;
    std::string command;
    // A JSON object.
    std::string arguments_json;
};

enum class CloseDecision { Allow, Refuse };

struct TrayMenuItem {
    // Empty for a separator.
    std::string id;
    std::string text;
};

struct TrayIcon {
    std::string id;
    std::string tooltip;
    // 32 x 32 RGBA, row by row.
    std::vector<std::uint8_t> rgba;
    int size = 32;
    std::vector<TrayMenuItem> menu;
};

// What the host calls back, always on the main thread.
struct ShellHandlers {
    // Runs once when the loop is ready, after the start-up windows exist, before any bridge call
    // is served. An error ends the loop at once with exit code 1.
    std::function<Result<void>()> setup;
    std::function<void(BridgeCall call, BridgeReply reply)> invoke;
    // The user or the window manager asks a window to close.
    std::function<CloseDecision(std::string_view label)> close_requested;
    // The loop is asked to end (request_exit); Refuse keeps it running.
    std::function<CloseDecision()> exit_requested;
    // The loop has ended; runs once before run() returns.
    std::function<void()> exited;
    // A tray menu item was chosen.
    std::function<void(std::string_view item_id)> tray_item_chosen;
    // SIGTERM or SIGINT: the program should take its own exit path.
    std::function<void()> terminate_requested;
    // The user minimised a window; only a host whose reports_minimize() is true calls it.
    std::function<void(std::string_view label)> minimized;
    // A page finished loading.
    std::function<void(std::string_view label)> page_loaded;
    // Only with ShellHostConfig::page_probe: a report of the probe script, as JSON.
    std::function<void(std::string_view label, std::string_view report_json)> probe_report;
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
    // Windows the host creates before setup runs.
    std::vector<WindowAttributes> startup_windows;
    // Developer builds: the web inspector and the context menu.
    bool developer_tools = false;
    // Test builds: a script that reports what the page shows through probe_report.
    std::optional<std::string> page_probe;
};

class ShellHost {
public:
    virtual ~ShellHost() = default;

    // Main thread only. Runs the loop until it ends; returns the exit code.
    virtual int run(ShellHandlers handlers) = 0;
    // Asks the loop to end with `code`; the exit request handler may refuse.
    virtual void request_exit(int code) = 0;

    virtual void post(std::function<void()> work) = 0;

    // Main thread only: window creation and the queries answer at once.
    virtual Result<void> create_window(const WindowAttributes& attributes) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual bool is_minimized(std::string_view label) const = 0;
    virtual bool is_visible(std::string_view label) const = 0;
    // Whether ShellHandlers::minimized reports each minimise; without it is_minimized is polled.
    virtual bool reports_minimize() const { return false; }
    virtual std::vector<HostMonitor> monitors() const = 0;
    virtual std::optional<PhysicalPoint> cursor_position() const = 0;

    // Queued to the main thread; failures are ignored.
    virtual void show_window(std::string label) = 0;
    virtual void hide_window(std::string label) = 0;
    virtual void focus_window(std::string label) = 0;
    virtual void unminimize_window(std::string label) = 0;
    virtual void set_maximizable(std::string label, bool maximizable) = 0;
    // As if the user closed it: the close handler decides.
    virtual void close_window(std::string label) = 0;
    // Closes it without asking.
    virtual void destroy_window(std::string label) = 0;

    // Main thread only, done at once: an error when the window is missing or the request fails.
    // Used by steps that must see their own effect before the next queued work runs.
    virtual Result<void> show_window_now(std::string_view label) = 0;
    virtual Result<void> destroy_window_now(std::string_view label) = 0;
    virtual Result<void> set_window_always_on_top(std::string_view label, bool on_top) = 0;
    // Borderless full screen on the monitor the window is on, or back.
    virtual Result<void> set_window_fullscreen(std::string_view label, bool fullscreen) = 0;
    virtual Result<void> set_window_position(std::string_view label, PhysicalPoint position) = 0;
    virtual Result<void> set_window_size(std::string_view label, PhysicalSize size) = 0;
    // Frame included.
    virtual std::optional<PhysicalSize> window_outer_size(std::string_view label) const = 0;
    virtual Result<void> set_window_shadow(std::string_view label, bool shadow) = 0;
    // Clicks and pointer moves go to whatever lies under the window; kept through every map
    // and resize.
    virtual Result<void> set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    // The window paints only inside `painted` (rectangles in physical pixels from its top-left
    // corner) and leaves the rest of the screen as it is; nullopt paints the whole window. Kept
    // through every map and resize.
    virtual Result<void> set_window_shape(
        std::string_view label, std::optional<std::vector<PhysicalRect>> painted)
        = 0;

    // Every page's listeners of `event` get the payload (a JSON text), in emission order.
    virtual void emit_all(std::string event, std::string payload_json) = 0;

    // Main thread only.
    virtual Result<void> create_tray(const TrayIcon& icon) = 0;
    // Main thread only: whether a tray host would show the icon now (on Linux: a StatusNotifier
    // host is registered on the session bus). Asks with a short bound; false when it cannot tell.
    virtual bool tray_host_present() = 0;
    // Main thread only: whether a compositor blends transparent windows over what lies under
    // them. Without one their transparent pixels paint black.
    virtual bool screen_composited() const = 0;
    // Queued: shows a desktop notification; `body` is plain text (the host escapes it for
    // servers that read markup). A notification that cannot be shown is logged and dropped.
    virtual void notify(std::string title, std::string body) = 0;
};

// The GTK and WebKitGTK host; declines without a display.
Result<std::unique_ptr<ShellHost>> make_gtk_shell_host(ShellHostConfig config);

} // namespace velmora::platform
