// The GTK 3 and WebKitGTK 4.1 shell host. Every GTK and WebKit call happens on the main
// thread; other threads reach it only through post().
#include "base/log.hpp"
#include "platform/display_list.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/gtk_bridge_script.hpp"
#include "platform/linux/gtk_tray.hpp"
#include "platform/shell_host.hpp"

#include <algorithm>
#include <deque>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <map>
#include <mutex>
#include <webkit2/webkit2.h>

namespace velmora::platform {
namespace {

using gtk::adopt;
using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

constexpr const char* scheme = "velmora";
constexpr std::string_view app_origin = "velmora://app/";

class GtkShellHost;

// The time stamp a raise carries. Outside an input event (a tray host's D-Bus call, a second
// launch) GTK has none, and window managers with focus-stealing prevention ignore a raise
// stamped 0: ask the X server for its time instead.
guint32 request_time(GtkWidget* widget)
{
    const guint32 event_time = gtk_get_current_event_time();
    if (event_time != GDK_CURRENT_TIME) return event_time;
    if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
    return GDK_CURRENT_TIME;
}

// One window: a GtkWindow holding one web view.
struct HostWindow {
    GtkShellHost* host = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool maximizable = true;
    bool minimizable = true;
    // The shapes are applied again after every map and resize: window managers copy them to
    // their frame only when they change after mapping.
    bool click_through = false;
    // Where the window paints (physical pixels); nullopt: everywhere.
    std::optional<std::vector<PhysicalRect>> painted;
};

// A bridge call's reply object, given back on the main thread whatever thread drops it. A
// reply dropped unanswered rejects the page's promise rather than leaving it pending.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    bool answered = false;
};

void answer_pending(PendingReply& pending, const Result<std::string>& answer)
{
    if (pending.answered) return;
    pending.answered = true;
    if (answer) {
        GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(pending.context, answer->c_str()));
        webkit_script_message_reply_return_value(pending.reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, answer.error().user_text().c_str());
    }
}

void release_pending(PendingReply* pending)
{
    answer_pending(*pending, fail("The command gave no answer"));
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
}

bool is_app_uri(const char* uri)
{
    return uri && std::string_view(uri).starts_with(app_origin);
}

class GtkShellHost final : public ShellHost {
public:
    explicit GtkShellHost(ShellHostConfig config)
        : m_config(std::move(config))
    {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, scheme, &GtkShellHost::serve_asset, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        m_loop = g_main_loop_new(nullptr, FALSE);
    }

    ~GtkShellHost() override
    {
        m_tray.reset();
        for (auto& [label, window] : m_windows)
            gtk_widget_destroy(window->window);
        m_windows.clear();
        g_main_loop_unref(m_loop);
    }

    // Every window created afterwards carries it (_NET_WM_ICON). A picture that does not
    // decode leaves the window manager's default and says so once.
    void set_default_window_icon()
    {
        if (m_config.window_icon_png.empty()) return;
        GObjectPtr<GdkPixbufLoader> loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader) return;
        const auto* bytes = reinterpret_cast<const guchar*>(m_config.window_icon_png.data());
        GError* raw_error = nullptr;
        const bool decoded
            = gdk_pixbuf_loader_write(loader.get(), bytes, m_config.window_icon_png.size(), &raw_error)
            && gdk_pixbuf_loader_close(loader.get(), &raw_error);
        GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
        if (!pixbuf) {
            VELMORA_WARN(log_targets::lib, "the window icon could not be read: {}",
                raw_error ? raw_error->message : "no picture");
            if (raw_error) g_error_free(raw_error);
            return;
        }
        gtk_window_set_default_icon(pixbuf);
    }

    int run(ShellHandlers handlers) override
    {
        m_handlers = std::move(handlers);
        set_default_window_icon();
        for (const auto& attributes : m_config.startup_windows) {
            if (auto created = create_window(attributes); !created) {
                VELMORA_ERROR(log_targets::lib, "could not create the window {}: {}", attributes.label,
                    created.error());
                return 1;
            }
        }
        const guint term = g_unix_signal_add(SIGTERM, &GtkShellHost::on_signal, this);
        const guint interrupt = g_unix_signal_add(SIGINT, &GtkShellHost::on_signal, this);
        // Set-up is the first work of the loop; bridge calls that arrive before it finished wait.
        post([this] {
            Result<void> set_up = m_handlers.setup ? m_handlers.setup() : Result<void> {};
            if (!set_up) {
                VELMORA_ERROR(log_targets::lib, "start-up failed: {}", set_up.error());
                m_exit_code = 1;
                g_main_loop_quit(m_loop);
                return;
            }
            m_setup_done = true;
            for (auto& call : std::exchange(m_early_calls, {}))
                post([this, call = std::move(call)]() mutable {
                    m_handlers.invoke(std::move(call.first), std::move(call.second));
                });
        });
        g_main_loop_run(m_loop);
        g_source_remove(term);
        g_source_remove(interrupt);
        if (m_handlers.exited) m_handlers.exited();
        return m_exit_code;
    }

    void request_exit(int code) override
    {
        post([this, code] {
            if (m_handlers.exit_requested && m_handlers.exit_requested() == CloseDecision::Refuse) return;
            m_exit_code = code;
            g_main_loop_quit(m_loop);
        });
    }

    void post(std::function<void()> work) override
    {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(std::move(work));
        if (m_drain_scheduled) return;
        m_drain_scheduled = true;
        g_idle_add(&GtkShellHost::drain, this);
    }

    Result<void> create_window(const WindowAttributes& attributes) override
    {
        if (m_windows.contains(attributes.label))
            return fail_format("a window labelled {} exists already", attributes.label);
        auto entry = std::make_unique<HostWindow>();
        entry->host = this;
        entry->label = attributes.label;
        entry->maximizable = attributes.maximizable;
        entry->minimizable = attributes.minimizable;

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        add_script(
            content, gtk::bridge_script(attributes.label), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, gtk::bridge_handler_name, nullptr);
        g_signal_connect(content, "script-message-with-reply-received::velmora",
            G_CALLBACK(&GtkShellHost::on_bridge_message), entry.get());
        if (m_config.page_probe) {
            add_script(content, *m_config.page_probe, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
            webkit_user_content_manager_register_script_message_handler(content, gtk::probe_handler_name);
            g_signal_connect(content, "script-message-received::velmoraProbe",
                G_CALLBACK(&GtkShellHost::on_probe_message), entry.get());
        }
        // The view takes the content manager's reference.
        entry->view
            = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        g_object_unref(content);

        WebKitSettings* settings = webkit_web_view_get_settings(entry->view);
        webkit_settings_set_enable_developer_extras(settings, m_config.developer_tools);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        g_signal_connect(
            entry->view, "decide-policy", G_CALLBACK(&GtkShellHost::on_decide_policy), entry.get());
        g_signal_connect(
            entry->view, "load-changed", G_CALLBACK(&GtkShellHost::on_load_changed), entry.get());
        if (!m_config.developer_tools)
            g_signal_connect(
                entry->view, "context-menu", G_CALLBACK(&GtkShellHost::on_context_menu), nullptr);

        GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        entry->window = GTK_WIDGET(window);
        gtk_window_set_title(window, attributes.title.c_str());
        gtk_window_set_default_size(window, attributes.inner_size.width, attributes.inner_size.height);
        if (attributes.minimum_inner_size) {
            GdkGeometry geometry {};
            geometry.min_width = attributes.minimum_inner_size->width;
            geometry.min_height = attributes.minimum_inner_size->height;
            gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_decorated(window, !attributes.borderless);
        gtk_window_set_keep_above(window, attributes.always_on_top);
        gtk_window_set_skip_taskbar_hint(window, !attributes.taskbar_entry);
        gtk_window_set_skip_pager_hint(window, !attributes.taskbar_entry);
        gtk_window_set_resizable(window, attributes.resizable);
        gtk_window_set_focus_on_map(window, attributes.focused);
        gtk_window_set_accept_focus(window, attributes.focusable);
        if (attributes.transparent) {
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(entry->window)))
                gtk_widget_set_visual(entry->window, visual);
            gtk_widget_set_app_paintable(entry->window, TRUE);
            const GdkRGBA clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(entry->view, &clear);
        }
        if (attributes.fullscreen) gtk_window_fullscreen(window);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
        g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShellHost::on_delete), entry.get());
        g_signal_connect(window, "realize", G_CALLBACK(&GtkShellHost::on_realize), entry.get());
        g_signal_connect(window, "map-event", G_CALLBACK(&GtkShellHost::on_map_event), entry.get());
        g_signal_connect(
            window, "window-state-event", G_CALLBACK(&GtkShellHost::on_window_state_event), entry.get());
        g_signal_connect(
            window, "configure-event", G_CALLBACK(&GtkShellHost::on_configure_event), entry.get());

        const std::string uri = std::string(app_origin) + attributes.page;
        webkit_web_view_load_uri(entry->view, uri.c_str());
        gtk_widget_show(GTK_WIDGET(entry->view));
        if (attributes.visible) gtk_widget_show(entry->window);
        m_windows.emplace(attributes.label, std::move(entry));
        return {};
    }

    bool has_window(std::string_view label) const override { return m_windows.contains(label); }

    bool is_minimized(std::string_view label) const override
    {
        const HostWindow* window = find(label);
        if (!window) return false;
        GdkWindow* native = gtk_widget_get_window(window->window);
        return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
    }

    // GTK reports the iconified state in window-state-event.
    bool reports_minimize() const override { return true; }

    bool is_visible(std::string_view label) const override
    {
        const HostWindow* window = find(label);
        return window && gtk_widget_get_visible(window->window);
    }

    std::vector<HostMonitor> monitors() const override
    {
        std::vector<HostMonitor> gdk_listed = gdk_monitors();
        std::vector<HostMonitor> found = randr_monitors(gdk_listed);
        return found.empty() ? gdk_listed : found;
    }

    // GDK lists only monitors that hold an output; RandR also has those a user split one output
    // into (xrandr --setmonitor), which the window manager and the input side both use.
    std::vector<HostMonitor> randr_monitors(const std::vector<HostMonitor>& gdk_listed) const
    {
        if (!m_display_list) {
            auto made = make_system_display_list();
            if (!made) return {};
            m_display_list = std::move(*made);
        }
        auto listed = m_display_list->monitors();
        if (!listed || listed->size() <= gdk_listed.size()) return {};
        std::vector<HostMonitor> found;
        const bool any_primary = std::ranges::any_of(*listed, [](const auto& m) { return m.primary; });
        for (const MonitorInfo& monitor : *listed) {
            const PhysicalRect full { monitor.rect.left, monitor.rect.top,
                static_cast<int>(monitor.rect.width), static_cast<int>(monitor.rect.height) };
            const int centre_x = full.x + full.width / 2;
            const int centre_y = full.y + full.height / 2;
            // The work area and scale of the GDK monitor holding its centre, clipped to it.
            HostMonitor entry { full, full, 1, monitor.primary };
            for (const HostMonitor& gdk : gdk_listed) {
                if (centre_x < gdk.full.x || centre_x >= gdk.full.x + gdk.full.width || centre_y < gdk.full.y
                    || centre_y >= gdk.full.y + gdk.full.height)
                    continue;
                entry.scale_factor = gdk.scale_factor;
                const int left = std::max(full.x, gdk.work_area.x);
                const int top = std::max(full.y, gdk.work_area.y);
                const int right = std::min(full.x + full.width, gdk.work_area.x + gdk.work_area.width);
                const int bottom = std::min(full.y + full.height, gdk.work_area.y + gdk.work_area.height);
                if (right > left && bottom > top) entry.work_area = { left, top, right - left, bottom - top };
                if (!any_primary) entry.primary = gdk.primary;
                break;
            }
            found.push_back(entry);
        }
        // One primary at most: the first the rule above marked.
        bool seen = false;
        for (HostMonitor& entry : found)
            if (entry.primary && std::exchange(seen, true)) entry.primary = false;
        return found;
    }

    static std::vector<HostMonitor> gdk_monitors()
    {
        std::vector<HostMonitor> found;
        GdkDisplay* display = gdk_display_get_default();
        for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            GdkRectangle full;
            GdkRectangle work;
            gdk_monitor_get_geometry(monitor, &full);
            gdk_monitor_get_workarea(monitor, &work);
            // GDK gives logical pixels; the program places windows in physical ones.
            const auto physical = [scale](const GdkRectangle& r) {
                return PhysicalRect { r.x * scale, r.y * scale, r.width * scale, r.height * scale };
            };
            found.push_back(
                { physical(full), physical(work), scale, gdk_monitor_is_primary(monitor) != FALSE });
        }
        return found;
    }

    std::optional<PhysicalPoint> cursor_position() const override
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return std::nullopt;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        return PhysicalPoint { x * scale, y * scale };
    }

    void show_window(std::string label) override
    {
        on_window(std::move(label), [](HostWindow& window) { gtk_widget_show(window.window); });
    }
    void hide_window(std::string label) override
    {
        on_window(std::move(label), [](HostWindow& window) { gtk_widget_hide(window.window); });
    }
    void focus_window(std::string label) override
    {
        on_window(std::move(label), [](HostWindow& window) {
            gtk_window_present_with_time(GTK_WINDOW(window.window), request_time(window.window));
        });
    }
    void unminimize_window(std::string label) override
    {
        on_window(
            std::move(label), [](HostWindow& window) { gtk_window_deiconify(GTK_WINDOW(window.window)); });
    }
    void set_maximizable(std::string label, bool maximizable) override
    {
        on_window(std::move(label), [maximizable](HostWindow& window) {
            window.maximizable = maximizable;
            apply_functions(window);
        });
    }
    void close_window(std::string label) override
    {
        on_window(std::move(label), [this](HostWindow& window) { ask_to_close(window); });
    }
    void destroy_window(std::string label) override
    {
        post([this, label = std::move(label)] { destroy(label); });
    }

    Result<void> show_window_now(std::string_view label) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        gtk_widget_show(window->window);
        return {};
    }

    Result<void> destroy_window_now(std::string_view label) override
    {
        VELMORA_TRY(existing(label));
        destroy(std::string(label));
        return {};
    }

    Result<void> set_window_always_on_top(std::string_view label, bool on_top) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        gtk_window_set_keep_above(GTK_WINDOW(window->window), on_top);
        return {};
    }

    Result<void> set_window_fullscreen(std::string_view label, bool fullscreen) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        GtkWindow* gtk_window = GTK_WINDOW(window->window);
        if (!fullscreen) {
            gtk_window_unfullscreen(gtk_window);
            return {};
        }
        // Monitors GDK does not list are the window manager's to choose: the one the window is on.
        if (randr_monitors(gdk_monitors()).size() > 0) {
            gtk_window_fullscreen(gtk_window);
            return {};
        }
        // The monitor the window is on (its centre), so a view opened there fills that one.
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(gtk_window, &x, &y);
        gtk_window_get_size(gtk_window, &width, &height);
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
        for (int index = 0; monitor && index < gdk_display_get_n_monitors(display); ++index) {
            if (gdk_display_get_monitor(display, index) != monitor) continue;
            gtk_window_fullscreen_on_monitor(gtk_window, gtk_widget_get_screen(window->window), index);
            return {};
        }
        gtk_window_fullscreen(gtk_window);
        return {};
    }

    Result<void> set_window_position(std::string_view label, PhysicalPoint position) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        const int scale = scale_at(position);
        gtk_window_move(GTK_WINDOW(window->window), position.x / scale, position.y / scale);
        return {};
    }

    Result<void> set_window_size(std::string_view label, PhysicalSize size) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        const int scale = gtk_widget_get_scale_factor(window->window);
        gtk_widget_set_size_request(window->window, -1, -1);
        gtk_window_resize(
            GTK_WINDOW(window->window), std::max(1, size.width / scale), std::max(1, size.height / scale));
        return {};
    }

    std::optional<PhysicalSize> window_outer_size(std::string_view label) const override
    {
        const HostWindow* window = find(label);
        if (!window) return std::nullopt;
        const int scale = gtk_widget_get_scale_factor(window->window);
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
        // A window just built is realized before the server sized it: its frame then reads as
        // 1 x 1, and the size asked for is the better answer.
        if (GdkWindow* native = gtk_widget_get_window(window->window)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(native, &frame);
            if (frame.width >= width && frame.height >= height) {
                width = frame.width;
                height = frame.height;
            }
        }
        return PhysicalSize { width * scale, height * scale };
    }

    Result<void> set_window_shadow(std::string_view label, bool) override
    {
        // X11 toplevels get no shadow of GTK's own; a compositor's shadow is its business.
        VELMORA_TRY(existing(label));
        return {};
    }

    Result<void> set_ignore_cursor_events(std::string_view label, bool ignore) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        window->click_through = ignore;
        apply_shapes(*window);
        return {};
    }

    Result<void> set_window_shape(
        std::string_view label, std::optional<std::vector<PhysicalRect>> painted) override
    {
        VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
        window->painted = std::move(painted);
        apply_shapes(*window);
        return {};
    }

    void emit_all(std::string event, std::string payload_json) override
    {
        post([this, event = std::move(event), payload = std::move(payload_json)] {
            for (auto& [label, window] : m_windows)
                deliver(*window, event, payload);
        });
    }

    Result<void> create_tray(const TrayIcon& icon) override
    {
        auto tray = gtk::make_tray(icon, m_config.runtime_directory, [this](std::string_view id) {
            if (m_handlers.tray_item_chosen) m_handlers.tray_item_chosen(id);
        });
        if (!tray) return fail(std::move(tray.error()));
        m_tray = std::move(*tray);
        return {};
    }

    bool tray_host_present() override { return gtk::status_notifier_host_present(1000); }

    bool screen_composited() const override
    {
        GdkScreen* screen = gdk_screen_get_default();
        return screen != nullptr && gdk_screen_is_composited(screen);
    }

    void notify(std::string title, std::string body) override
    {
        post([title = std::move(title), body = std::move(body)] {
            // Notification servers read the body as markup: a peer's name must stay text.
            GCharPtr escaped(g_markup_escape_text(body.c_str(), -1));
            GObjectPtr<NotifyNotification> notification
                = adopt(notify_notification_new(title.c_str(), escaped.get(), nullptr));
            GError* raw_error = nullptr;
            if (!notify_notification_show(notification.get(), &raw_error)) {
                GErrorPtr error(raw_error);
                VELMORA_WARN(log_targets::lib, "could not show a notification: {}",
                    error ? error->message : "no reason given");
            }
        });
    }

private:
    static void add_script(
        WebKitUserContentManager* content, const std::string& source, WebKitUserScriptInjectionTime when)
    {
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    HostWindow* find(std::string_view label) const
    {
        const auto found = m_windows.find(label);
        return found == m_windows.end() ? nullptr : found->second.get();
    }

    Result<HostWindow*> existing(std::string_view label) const
    {
        HostWindow* window = find(label);
        if (!window) return fail_format("no window labelled {}", label);
        return window;
    }

    static int scale_at(PhysicalPoint at)
    {
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), at.x, at.y);
        return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    }

    // The X Shape extension's bounding and input regions of the window.
    static void apply_shapes(HostWindow& window)
    {
        GdkWindow* native = gtk_widget_get_window(window.window);
        if (!native) return;
        if (window.painted) {
            const int scale = std::max(1, gtk_widget_get_scale_factor(window.window));
            cairo_region_t* region = cairo_region_create();
            for (const PhysicalRect& rect : *window.painted) {
                // Logical pixels, rounded outward.
                const int left = rect.x / scale;
                const int top = rect.y / scale;
                const cairo_rectangle_int_t logical { left, top,
                    (rect.x + rect.width + scale - 1) / scale - left,
                    (rect.y + rect.height + scale - 1) / scale - top };
                cairo_region_union_rectangle(region, &logical);
            }
            gdk_window_shape_combine_region(native, region, 0, 0);
            cairo_region_destroy(region);
        } else {
            gdk_window_shape_combine_region(native, nullptr, 0, 0);
        }
        if (window.click_through) {
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(native, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            gdk_window_input_shape_combine_region(native, nullptr, 0, 0);
        }
    }

    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data)
    {
        apply_shapes(*static_cast<HostWindow*>(data));
        return FALSE;
    }

    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        const bool iconified = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0
            && (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (iconified && window->host->m_handlers.minimized) {
            // Posted: the handler may hide or destroy this very window.
            window->host->post([host = window->host, label = window->label] {
                if (host->find(label) && host->m_handlers.minimized) host->m_handlers.minimized(label);
            });
        }
        return FALSE;
    }

    static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        if (window->click_through || window->painted) apply_shapes(*window);
        return FALSE;
    }

    // Queues `work` for the window, looked up when it runs.
    template <typename Work> void on_window(std::string label, Work work)
    {
        post([this, label = std::move(label), work = std::move(work)] {
            if (HostWindow* window = find(label)) work(*window);
        });
    }

    void ask_to_close(HostWindow& window)
    {
        const CloseDecision decision
            = m_handlers.close_requested ? m_handlers.close_requested(window.label) : CloseDecision::Allow;
        if (decision == CloseDecision::Allow) destroy(window.label);
    }

    void destroy(const std::string& label)
    {
        const auto found = m_windows.find(label);
        if (found == m_windows.end()) return;
        std::unique_ptr<HostWindow> window = std::move(found->second);
        m_windows.erase(found);
        g_signal_handlers_disconnect_by_data(window->window, window.get());
        g_signal_handlers_disconnect_by_data(window->view, window.get());
        gtk_widget_destroy(window->window);
    }

    void deliver(HostWindow& window, const std::string& event, const std::string& payload)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.c_str()));
        g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
        // WebKit does not sink the floating argument: without a reference of our own each
        // event's payload would leak.
        gtk::GVariantPtr arguments(g_variant_ref_sink(g_variant_builder_end(&builder)));
        webkit_web_view_call_async_javascript_function(window.view, gtk::dispatch_function_body, -1,
            arguments.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    static void apply_functions(HostWindow& window)
    {
        GdkWindow* native = gtk_widget_get_window(window.window);
        if (!native) return;
        int functions = GDK_FUNC_ALL;
        // GDK_FUNC_ALL inverts the meaning of the other bits: they are the functions taken away.
        if (!window.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        if (!window.minimizable) functions |= GDK_FUNC_MINIMIZE;
        gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
    }

    static gboolean drain(gpointer self)
    {
        auto* host = static_cast<GtkShellHost*>(self);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(host->m_queue_mutex);
            batch.swap(host->m_queue);
            host->m_drain_scheduled = false;
        }
        // Work posted by these closures lands in the next batch, on a later turn of the loop.
        for (auto& work : batch)
            work();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_signal(gpointer self)
    {
        auto* host = static_cast<GtkShellHost*>(self);
        if (host->m_handlers.terminate_requested)
            host->m_handlers.terminate_requested();
        else
            host->request_exit(0);
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        // Our own close path decides; GTK never destroys a window on its own.
        window->host->post([host = window->host, label = window->label] {
            if (HostWindow* found = host->find(label)) host->ask_to_close(*found);
        });
        return TRUE;
    }

    static void on_realize(GtkWidget*, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        apply_functions(*window);
        apply_shapes(*window);
    }

    static gboolean on_context_menu(
        WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
    {
        return TRUE;
    }

    // Pages may only show the program's own front end: every other address and every new
    // window is refused, so the bridge never serves a foreign page.
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_app_uri(uri)) return FALSE;
        VELMORA_WARN(log_targets::lib, "window {}: refused to open {}", window->label, uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        if (event != WEBKIT_LOAD_FINISHED) return;
        VELMORA_INFO(log_targets::lib, "window {}: page loaded", window->label);
        if (window->host->m_handlers.page_loaded) window->host->m_handlers.page_loaded(window->label);
    }

    static gboolean on_bridge_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        GtkShellHost* host = window->host;
        auto* pending = new PendingReply { webkit_script_message_reply_ref(reply),
            JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), false };
        // Dropped on the main thread, where WebKit's objects live, whichever thread lets go.
        std::shared_ptr<PendingReply> holder(pending, [](PendingReply* owned) {
            g_idle_add(
                [](gpointer data) {
                    release_pending(static_cast<PendingReply*>(data));
                    return G_SOURCE_REMOVE;
                },
                owned);
        });
        BridgeReply answer = [host, holder](Result<std::string> result) {
            host->post([holder, result = std::move(result)] { answer_pending(*holder, result); });
        };

        if (!is_app_uri(webkit_web_view_get_uri(window->view))) {
            answer(fail("This page may not use the bridge"));
            return TRUE;
        }
        GObjectPtr<JSCValue> command = adopt(jsc_value_object_get_property(message, "command"));
        GObjectPtr<JSCValue> arguments = adopt(jsc_value_object_get_property(message, "args"));
        if (!command || !jsc_value_is_string(command.get()) || !arguments
            || !jsc_value_is_object(arguments.get())) {
            answer(fail("A bridge call needs a command name and an argument object"));
            return TRUE;
        }
        GCharPtr command_text(jsc_value_to_string(command.get()));
        GCharPtr arguments_text(jsc_value_to_json(arguments.get(), 0));
        BridgeCall call { window->label, command_text.get(), arguments_text ? arguments_text.get() : "{}" };
        if (!host->m_setup_done) {
            host->m_early_calls.emplace_back(std::move(call), std::move(answer));
        } else if (host->m_handlers.invoke) {
            host->m_handlers.invoke(std::move(call), std::move(answer));
        } else {
            answer(fail("The program is not ready"));
        }
        return TRUE;
    }

    static void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* window = static_cast<HostWindow*>(data);
        GCharPtr report(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
        if (window->host->m_handlers.probe_report && report)
            window->host->m_handlers.probe_report(window->label, report.get());
    }

    static void serve_asset(WebKitURISchemeRequest* request, gpointer self)
    {
        auto* host = static_cast<GtkShellHost*>(self);
        const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        std::string_view path = webkit_uri_scheme_request_get_path(request);
        while (path.starts_with('/'))
            path.remove_prefix(1);
        if (path.empty()) path = "index.html";
        const std::optional<HostAsset> asset = uri.starts_with(app_origin) && host->m_config.assets
            ? host->m_config.assets(path)
            : std::nullopt;
        if (!asset) {
            GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %.*s",
                static_cast<int>(path.size()), path.data()));
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        // The content is static storage of the program: the stream only borrows it.
        GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_data(
            asset->content.data(), static_cast<gssize>(asset->content.size()), nullptr));
        GObjectPtr<WebKitURISchemeResponse> response
            = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->content.size())));
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        const std::string mime(asset->mime_type);
        webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", mime.c_str());
        if (!host->m_config.content_security_policy.empty())
            soup_message_headers_append(
                headers, "Content-Security-Policy", host->m_config.content_security_policy.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        // The response takes the headers.
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    ShellHostConfig m_config;
    ShellHandlers m_handlers;
    GMainLoop* m_loop = nullptr;
    int m_exit_code = 0;
    bool m_setup_done = false;
    std::vector<std::pair<BridgeCall, BridgeReply>> m_early_calls;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> m_windows;
    std::unique_ptr<gtk::Tray> m_tray;
    // RandR's monitor list; made on first use, main thread only.
    mutable std::unique_ptr<DisplayList> m_display_list;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_drain_scheduled = false;
};

} // namespace

Result<std::unique_ptr<ShellHost>> make_gtk_shell_host(ShellHostConfig config)
{
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display to open windows on");
    if (!notify_is_initted() && !notify_init(config.application_id.c_str()))
        VELMORA_WARN(log_targets::lib, "desktop notifications are unavailable");
    return std::unique_ptr<ShellHost>(std::make_unique<GtkShellHost>(std::move(config)));
}

} // namespace velmora::platform
