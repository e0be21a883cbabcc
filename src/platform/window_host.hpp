#pragma once
// The desktop shell's windows, each a web view showing a page of the embedded front end, and
// the bridge between those pages and the program.
//
// Windows are named by label and looked up when the work runs: a window that is gone by then is
// a no-op, never an error. Work a method queues goes through the main loop, in post order.

#include "base/error.hpp"
#include "platform/shell_types.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Whether the window manager frames and stacks the window. An overlay that clicks go through
// is left to itself: a frame the manager builds around it at each show takes those clicks until
// the manager has copied the window's input shape onto it.
enum class WindowManagement : std::uint8_t { Managed, Unmanaged };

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
    WindowManagement management = WindowManagement::Managed;
    // Hidden this long, the window may let its page's process end and load the page again
    // when it shows; none: the page stays loaded.
    std::optional<std::chrono::milliseconds> release_page_when_hidden_for;
    friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

// The answer to one bridge call: a JSON text, or an error whose user text the page's promise
// is rejected with. Callable once, from any thread; the host delivers it on the main thread.
using BridgeReply = std::function<void(Result<std::string> answer)>;

enum class PageRecovery { Reloaded, GaveUp };

struct BridgeCall {
    std::string window_label;
    std::string command;
    // A JSON object.
    std::string arguments_json;
};

// What the windows and their pages call back, always on the main thread.
struct WindowHandlers {
    // A page calls the bridge; calls wait until the loop's set-up has finished.
    std::function<void(BridgeCall call, BridgeReply reply)> invoke;
    // The user or the window manager asks a window to close.
    std::function<CloseDecision(std::string_view label)> close_requested;
    // The user minimised a window; only a host whose reports_minimize() is true calls it.
    std::function<void(std::string_view label)> minimized;
    // A page finished loading.
    std::function<void(std::string_view label)> page_loaded;
    // A page's web process ended or its load failed (`reason` says which, for the log); the
    // host reloaded it, or gave up when the reload itself failed.
    std::function<void(std::string_view label, std::string_view reason, PageRecovery recovery)> page_failed;
    // Only with a page probe configured: a report of the probe script, as JSON.
    std::function<void(std::string_view label, std::string_view report_json)> probe_report;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Main thread only: window creation and the queries answer at once.
    virtual Result<void> create_window(const WindowAttributes& attributes) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual bool is_minimized(std::string_view label) const = 0;
    virtual bool is_visible(std::string_view label) const = 0;
    // Whether WindowHandlers::minimized reports each minimise; without it is_minimized is polled.
    virtual bool reports_minimize() const { return false; }
    virtual std::vector<HostMonitor> monitors() const = 0;
    virtual std::optional<model::PixelPoint> cursor_position() const = 0;
    // Main thread only: whether a compositor blends transparent windows over what lies under
    // them. Without one their transparent pixels paint black.
    virtual bool screen_composited() const = 0;

    // Any thread, queued to the main thread; failures are ignored.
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
    virtual Result<void> set_window_position(std::string_view label, model::PixelPoint position) = 0;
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

    // Any thread, queued: every page's listeners of `event` get the payload (a JSON text), in
    // emission order.
    virtual void emit_all(std::string event, std::string payload_json) = 0;
    // The same for the pages of the windows in `labels` only; a label without a window when the
    // emission runs is passed over.
    virtual void emit_to(std::vector<std::string> labels, std::string event, std::string payload_json) = 0;
};

} // namespace velmora::platform
