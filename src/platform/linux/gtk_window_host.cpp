#include "platform/linux/gtk_window_host.hpp"

#include "base/log.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/gtk_hidden_page_release.hpp"

#include <algorithm>
#include <gdk/gdkx.h>

namespace velmora::platform::gtk {

// One window: a GtkWindow holding one web view.
struct GtkWindowHost::HostWindow {
    GtkWindowHost* host = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    std::unique_ptr<WebPage> page;
    bool maximizable = true;
    bool minimizable = true;
    // The shapes are applied again after every map and resize: window managers copy them to
    // their frame only when they change after mapping.
    bool click_through = false;
    // Where the window paints (physical pixels); nullopt: everywhere.
    std::optional<std::vector<PhysicalRect>> painted;
    // Ended before the widgets go.
    std::unique_ptr<HiddenPageRelease> page_release;
};

namespace {

using HostWindow = GtkWindowHost::HostWindow;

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

std::vector<HostMonitor> gdk_monitors()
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
        found.push_back({ physical(full), physical(work), scale, gdk_monitor_is_primary(monitor) != FALSE });
    }
    return found;
}

int scale_at(model::PixelPoint at)
{
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), at.x, at.y);
    return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

// The X Shape extension's bounding and input regions of the window.
void apply_shapes(HostWindow& window)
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
            const cairo_rectangle_int_t logical { left, top, (rect.x + rect.width + scale - 1) / scale - left,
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

void apply_functions(HostWindow& window)
{
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native) return;
    int functions = GDK_FUNC_ALL;
    // GDK_FUNC_ALL inverts the meaning of the other bits: they are the functions taken away.
    if (!window.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (!window.minimizable) functions |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
}
} // namespace

GtkWindowHost::GtkWindowHost(MainLoop& loop, WebBridge& bridge)
    : m_loop(loop)
    , m_bridge(bridge)
{
}

GtkWindowHost::~GtkWindowHost()
{
    for (auto& [label, window] : m_windows) {
        window->page_release.reset();
        gtk_widget_destroy(window->window);
    }
    m_windows.clear();
}

void GtkWindowHost::set_handlers(WindowHandlers handlers)
{
    m_bridge.set_handlers(handlers);
    m_handlers = std::move(handlers);
}

void GtkWindowHost::set_default_icon(std::string_view png)
{
    if (png.empty()) return;
    GObjectPtr<GdkPixbufLoader> loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return;
    const auto* bytes = reinterpret_cast<const guchar*>(png.data());
    GError* raw_error = nullptr;
    const bool decoded = gdk_pixbuf_loader_write(loader.get(), bytes, png.size(), &raw_error)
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

bool GtkWindowHost::screen_composited() const
{
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr && gdk_screen_is_composited(screen);
}

// Queues `work` for the window, looked up when it runs.
template <typename Work> void GtkWindowHost::on_window(std::string label, Work work)
{
    m_loop.post([this, label = std::move(label), work = std::move(work)] {
        if (HostWindow* window = find(label)) work(*window);
    });
}

Result<void> GtkWindowHost::create_window(const WindowAttributes& attributes)
{
    if (m_windows.contains(attributes.label))
        return fail_format("a window labelled {} exists already", attributes.label);
    auto entry = std::make_unique<HostWindow>();
    entry->host = this;
    entry->label = attributes.label;
    entry->maximizable = attributes.maximizable;
    entry->minimizable = attributes.minimizable;
    entry->page = m_bridge.make_page(attributes.label, attributes.transparent);
    WebKitWebView* view = entry->page->view;

    // A popup is a window the window manager leaves alone (override-redirect).
    GtkWindow* window = GTK_WINDOW(gtk_window_new(
        attributes.management == WindowManagement::Unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL));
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
    }
    if (attributes.fullscreen) gtk_window_fullscreen(window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkWindowHost::on_delete), entry.get());
    g_signal_connect(window, "realize", G_CALLBACK(&GtkWindowHost::on_realize), entry.get());
    g_signal_connect(window, "map-event", G_CALLBACK(&GtkWindowHost::on_map_event), entry.get());
    g_signal_connect(
        window, "window-state-event", G_CALLBACK(&GtkWindowHost::on_window_state_event), entry.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindowHost::on_configure_event), entry.get());

    m_bridge.load(*entry->page, attributes.page);
    gtk_widget_show(GTK_WIDGET(view));
    if (attributes.visible) gtk_widget_show(entry->window);
    if (attributes.release_page_when_hidden_for) {
        entry->page_release = std::make_unique<HiddenPageRelease>(attributes.label, entry->window, view,
            *attributes.release_page_when_hidden_for,
            [this, page = entry->page.get(), path = attributes.page] { m_bridge.load(*page, path); });
    }
    m_windows.emplace(attributes.label, std::move(entry));
    return {};
}

bool GtkWindowHost::is_minimized(std::string_view label) const
{
    const HostWindow* window = find(label);
    if (!window) return false;
    GdkWindow* native = gtk_widget_get_window(window->window);
    return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
}

bool GtkWindowHost::is_visible(std::string_view label) const
{
    const HostWindow* window = find(label);
    return window && gtk_widget_get_visible(window->window);
}

std::vector<HostMonitor> GtkWindowHost::monitors() const
{
    std::vector<HostMonitor> gdk_listed = gdk_monitors();
    std::vector<HostMonitor> found = randr_monitors(gdk_listed);
    return found.empty() ? gdk_listed : found;
}

// GDK lists only monitors that hold an output; RandR also has those a user split one output
// into (xrandr --setmonitor), which the window manager and the input side both use.
std::vector<HostMonitor> GtkWindowHost::randr_monitors(const std::vector<HostMonitor>& gdk_listed) const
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
        const PhysicalRect full { monitor.rect.left, monitor.rect.top, static_cast<int>(monitor.rect.width),
            static_cast<int>(monitor.rect.height) };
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

std::optional<model::PixelPoint> GtkWindowHost::cursor_position() const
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
    return model::PixelPoint { x * scale, y * scale };
}

void GtkWindowHost::show_window(std::string label)
{
    on_window(std::move(label), [](HostWindow& window) { gtk_widget_show(window.window); });
}

void GtkWindowHost::hide_window(std::string label)
{
    on_window(std::move(label), [](HostWindow& window) { gtk_widget_hide(window.window); });
}

void GtkWindowHost::focus_window(std::string label)
{
    on_window(std::move(label), [](HostWindow& window) {
        gtk_window_present_with_time(GTK_WINDOW(window.window), request_time(window.window));
    });
}

void GtkWindowHost::unminimize_window(std::string label)
{
    on_window(std::move(label), [](HostWindow& window) { gtk_window_deiconify(GTK_WINDOW(window.window)); });
}

void GtkWindowHost::set_maximizable(std::string label, bool maximizable)
{
    on_window(std::move(label), [maximizable](HostWindow& window) {
        window.maximizable = maximizable;
        apply_functions(window);
    });
}

void GtkWindowHost::close_window(std::string label)
{
    on_window(std::move(label), [this](HostWindow& window) { ask_to_close(window); });
}

void GtkWindowHost::destroy_window(std::string label)
{
    m_loop.post([this, label = std::move(label)] { destroy(label); });
}

Result<void> GtkWindowHost::show_window_now(std::string_view label)
{
    VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
    gtk_widget_show(window->window);
    return {};
}

Result<void> GtkWindowHost::destroy_window_now(std::string_view label)
{
    VELMORA_TRY(existing(label));
    destroy(std::string(label));
    return {};
}

Result<void> GtkWindowHost::set_window_always_on_top(std::string_view label, bool on_top)
{
    VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
    gtk_window_set_keep_above(GTK_WINDOW(window->window), on_top);
    return {};
}

Result<void> GtkWindowHost::set_window_fullscreen(std::string_view label, bool fullscreen)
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

Result<void> GtkWindowHost::set_window_position(std::string_view label, model::PixelPoint position)
{
    VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
    const int scale = scale_at(position);
    gtk_window_move(GTK_WINDOW(window->window), position.x / scale, position.y / scale);
    return {};
}

Result<void> GtkWindowHost::set_window_size(std::string_view label, PhysicalSize size)
{
    VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
    const int scale = gtk_widget_get_scale_factor(window->window);
    gtk_widget_set_size_request(window->window, -1, -1);
    gtk_window_resize(
        GTK_WINDOW(window->window), std::max(1, size.width / scale), std::max(1, size.height / scale));
    return {};
}

std::optional<PhysicalSize> GtkWindowHost::window_outer_size(std::string_view label) const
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

Result<void> GtkWindowHost::set_window_shadow(std::string_view label, bool)
{
    // X11 toplevels get no shadow of GTK's own; a compositor's shadow is its business.
    VELMORA_TRY(existing(label));
    return {};
}

Result<void> GtkWindowHost::set_ignore_cursor_events(std::string_view label, bool ignore)
{
    VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
    window->click_through = ignore;
    apply_shapes(*window);
    return {};
}

Result<void> GtkWindowHost::set_window_shape(
    std::string_view label, std::optional<std::vector<PhysicalRect>> painted)
{
    VELMORA_TRY_ASSIGN(HostWindow * window, existing(label));
    window->painted = std::move(painted);
    apply_shapes(*window);
    return {};
}

void GtkWindowHost::emit_all(std::string event, std::string payload_json)
{
    m_loop.post([this, event = std::move(event), payload = std::move(payload_json)] {
        for (auto& [label, window] : m_windows)
            m_bridge.deliver(*window->page, event, payload);
    });
}

void GtkWindowHost::emit_to(std::vector<std::string> labels, std::string event, std::string payload_json)
{
    m_loop.post(
        [this, labels = std::move(labels), event = std::move(event), payload = std::move(payload_json)] {
            for (const auto& label : labels)
                if (HostWindow* window = find(label)) m_bridge.deliver(*window->page, event, payload);
        });
}

GtkWindowHost::HostWindow* GtkWindowHost::find(std::string_view label) const
{
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

Result<GtkWindowHost::HostWindow*> GtkWindowHost::existing(std::string_view label) const
{
    HostWindow* window = find(label);
    if (!window) return fail_format("no window labelled {}", label);
    return window;
}

gboolean GtkWindowHost::on_map_event(GtkWidget*, GdkEvent*, gpointer data)
{
    apply_shapes(*static_cast<HostWindow*>(data));
    return FALSE;
}

gboolean GtkWindowHost::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    const bool iconified = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0
        && (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (iconified && window->host->m_handlers.minimized) {
        // Posted: the handler may hide or destroy this very window.
        window->host->m_loop.post([host = window->host, label = window->label] {
            if (host->find(label) && host->m_handlers.minimized) host->m_handlers.minimized(label);
        });
    }
    return FALSE;
}

gboolean GtkWindowHost::on_configure_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    if (window->click_through || window->painted) apply_shapes(*window);
    return FALSE;
}

void GtkWindowHost::ask_to_close(HostWindow& window)
{
    const CloseDecision decision
        = m_handlers.close_requested ? m_handlers.close_requested(window.label) : CloseDecision::Allow;
    if (decision == CloseDecision::Allow) destroy(window.label);
}

void GtkWindowHost::destroy(const std::string& label)
{
    const auto found = m_windows.find(label);
    if (found == m_windows.end()) return;
    std::unique_ptr<HostWindow> window = std::move(found->second);
    m_windows.erase(found);
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    window->page_release.reset();
    WebBridge::release(*window->page);
    gtk_widget_destroy(window->window);
}

gboolean GtkWindowHost::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    // Our own close path decides; GTK never destroys a window on its own.
    window->host->m_loop.post([host = window->host, label = window->label] {
        if (HostWindow* found = host->find(label)) host->ask_to_close(*found);
    });
    return TRUE;
}

void GtkWindowHost::on_realize(GtkWidget*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    apply_functions(*window);
    apply_shapes(*window);
}

} // namespace velmora::platform::gtk
