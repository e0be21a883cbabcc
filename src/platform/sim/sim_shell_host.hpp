#pragma once
// A shell host in memory for tests: it records every call in order, queues posted work until
// the test drains it, and lets the test play the user (closing windows, choosing tray items,
// calling the bridge) and script failures.

#include "platform/shell_host.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::platform {

struct SimWindow {
    WindowAttributes attributes;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    bool fullscreen = false;
    bool shadow = true;
    bool ignores_cursor = false;
    // Where it paints; nullopt: everywhere.
    std::optional<std::vector<PhysicalRect>> shape;
    model::PixelPoint position;
    PhysicalSize outer_size;
    // Which build of this label it is (1 for the first).
    int build = 0;
};

struct SimEvent {
    std::string event;
    std::string payload_json;
    // The windows it reached.
    std::vector<std::string> labels;
};

struct SimNotification {
    std::string title;
    std::string body;
};

// Every part of the host in one object, so that one record shows the order across them.
class SimShellHost final : public ShellHost,
                           public MainLoop,
                           public WindowHost,
                           public Tray,
                           public Notifier {
public:
    explicit SimShellHost(ShellHostConfig config = {});

    MainLoop& loop() override { return *this; }
    WindowHost& windows() override { return *this; }
    Tray& tray() override { return *this; }
    Notifier& notifier() override { return *this; }

    // run() without blocking: keeps the handlers, creates the start-up windows and queues
    // set-up. The test then drains with run_until_idle().
    void start(ShellHandlers handlers);
    // Runs queued work, including work queued meanwhile, until none is left.
    void run_until_idle();
    bool ended() const { return m_ended; }
    int exit_code() const { return m_exit_code; }

    // start() and run_until_idle(); the exit code, or -1 when the loop went idle without
    // ending (a real loop would wait for the user).
    int run(ShellHandlers handlers) override;
    int run(LoopHandlers handlers) override { return run(ShellHandlers { std::move(handlers), {} }); }
    void request_exit(int code) override;
    void post(std::function<void()> work) override;

    Result<void> create_window(const WindowAttributes& attributes) override;
    bool has_window(std::string_view label) const override;
    bool is_minimized(std::string_view label) const override;
    bool is_visible(std::string_view label) const override;
    std::vector<HostMonitor> monitors() const override;
    std::optional<model::PixelPoint> cursor_position() const override;
    void show_window(std::string label) override;
    void hide_window(std::string label) override;
    void focus_window(std::string label) override;
    void unminimize_window(std::string label) override;
    void set_maximizable(std::string label, bool maximizable) override;
    void close_window(std::string label) override;
    void destroy_window(std::string label) override;
    Result<void> show_window_now(std::string_view label) override;
    Result<void> destroy_window_now(std::string_view label) override;
    Result<void> set_window_always_on_top(std::string_view label, bool on_top) override;
    Result<void> set_window_fullscreen(std::string_view label, bool fullscreen) override;
    Result<void> set_window_position(std::string_view label, model::PixelPoint position) override;
    Result<void> set_window_size(std::string_view label, PhysicalSize size) override;
    std::optional<PhysicalSize> window_outer_size(std::string_view label) const override;
    Result<void> set_window_shadow(std::string_view label, bool shadow) override;
    Result<void> set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Result<void> set_window_shape(
        std::string_view label, std::optional<std::vector<PhysicalRect>> painted) override;
    void emit_all(std::string event, std::string payload_json) override;
    void emit_to(std::vector<std::string> labels, std::string event, std::string payload_json) override;
    bool screen_composited() const override { return m_composited; }
    Result<void> show(const TrayIcon& icon, std::function<void(std::string_view item_id)> chosen) override;
    bool host_present() override { return m_tray_host; }
    void notify(std::string title, std::string body) override;

    // The user's side, each queued like the real event.
    void user_closes(std::string label);
    void user_minimizes(std::string label);
    void user_chooses_tray_item(std::string id);
    void signal_terminate();
    // A page calls the bridge; the answer lands in `answers` keyed by `tag`.
    void page_invokes(std::string label, std::string command, std::string arguments_json, std::string tag);

    // Scripted failures.
    void fail_tray(Error error) { m_tray_failure = std::move(error); }
    void set_tray_host(bool present) { m_tray_host = present; }
    void set_composited(bool composited) { m_composited = composited; }
    void fail_window(std::string label) { m_failing_windows.insert(std::move(label)); }
    void set_monitors(std::vector<HostMonitor> monitors) { m_monitors = std::move(monitors); }
    void set_cursor(std::optional<model::PixelPoint> at) { m_cursor = at; }
    void fail_fullscreen(bool failing) { m_fullscreen_fails = failing; }
    // Builds of each label so far.
    int builds(std::string_view label) const;

    // Adds a line of the test's own (a fake's call) to the record, so one list shows the order.
    void note(std::string text) { record(std::move(text)); }
    // Every call in order, as short texts ("create_window main", "hide_window main", ...).
    std::vector<std::string> calls() const;
    const std::map<std::string, SimWindow, std::less<>>& sim_windows() const { return m_windows; }
    const std::vector<SimEvent>& events() const { return m_events; }
    const std::vector<SimNotification>& notifications() const { return m_notifications; }
    const std::optional<TrayIcon>& shown_tray() const { return m_tray; }
    // Bridge answers by tag: the JSON text, or "error: " and the user text.
    std::map<std::string, std::string> answers() const;
    // Whether every bridge answer was delivered on the thread that drains the queue.
    bool answers_on_main_thread() const { return m_answers_off_main == 0; }

private:
    void record(std::string call);
    SimWindow* find(std::string_view label);

    ShellHostConfig m_config;
    ShellHandlers m_handlers;
    bool m_started = false;
    bool m_setup_done = false;
    bool m_ended = false;
    int m_exit_code = -1;
    std::thread::id m_main_thread;
    std::vector<std::function<void()>> m_early_calls;

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::string> m_calls;
    std::map<std::string, std::string> m_answers;
    int m_answers_off_main = 0;

    std::map<std::string, SimWindow, std::less<>> m_windows;
    std::vector<SimEvent> m_events;
    std::vector<SimNotification> m_notifications;
    std::optional<TrayIcon> m_tray;
    std::function<void(std::string_view item_id)> m_tray_chosen;
    std::optional<Error> m_tray_failure;
    bool m_tray_host = true;
    bool m_composited = true;
    std::set<std::string, std::less<>> m_failing_windows;
    std::optional<model::PixelPoint> m_cursor = model::PixelPoint { 0, 0 };
    bool m_fullscreen_fails = false;
    std::map<std::string, int, std::less<>> m_builds;
    std::vector<HostMonitor> m_monitors { HostMonitor {
        { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 1, true } };
};

} // namespace velmora::platform
