#pragma once
// The GTK windows of the desktop shell, each holding one web view of the bridge. Every GTK call
// happens on the main thread; other threads reach it only through the main loop's queue.

#include "platform/display_list.hpp"
#include "platform/linux/gtk_web_bridge.hpp"
#include "platform/main_loop.hpp"
#include "platform/window_host.hpp"

#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform::gtk {

class GtkWindowHost final : public WindowHost {
public:
    GtkWindowHost(MainLoop& loop, WebBridge& bridge);
    ~GtkWindowHost() override;
    GtkWindowHost(const GtkWindowHost&) = delete;
    GtkWindowHost& operator=(const GtkWindowHost&) = delete;

    // Main thread, before the loop runs.
    void set_handlers(WindowHandlers handlers);
    // Every window created afterwards carries it (_NET_WM_ICON). A picture that does not
    // decode leaves the window manager's default and says so once.
    static void set_default_icon(std::string_view png);

    Result<void> create_window(const WindowAttributes& attributes) override;
    bool has_window(std::string_view label) const override { return m_windows.contains(label); }
    bool is_minimized(std::string_view label) const override;
    // GTK reports the iconified state in window-state-event.
    bool reports_minimize() const override { return true; }
    bool is_visible(std::string_view label) const override;
    std::vector<HostMonitor> monitors() const override;
    std::optional<model::PixelPoint> cursor_position() const override;
    bool screen_composited() const override;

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

    struct HostWindow;

private:
    HostWindow* find(std::string_view label) const;
    Result<HostWindow*> existing(std::string_view label) const;
    std::vector<HostMonitor> randr_monitors(const std::vector<HostMonitor>& gdk_listed) const;
    // Queues `work` for the window, looked up when it runs.
    template <typename Work> void on_window(std::string label, Work work);
    void ask_to_close(HostWindow& window);
    void destroy(const std::string& label);

    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_realize(GtkWidget*, gpointer data);

    MainLoop& m_loop;
    WebBridge& m_bridge;
    WindowHandlers m_handlers;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> m_windows;
    // RandR's monitor list; made on first use, main thread only.
    mutable std::unique_ptr<DisplayList> m_display_list;
};

} // namespace velmora::platform::gtk
