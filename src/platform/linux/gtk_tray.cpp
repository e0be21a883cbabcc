#include "platform/linux/gtk_tray.hpp"

#include "platform/linux/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <list>

namespace velmora::platform::gtk {
namespace {

class IndicatorTray final : public Indicator {
public:
    struct Item {
        IndicatorTray* tray;
        std::string id;
    };

    explicit IndicatorTray(std::function<void(std::string_view)> on_chosen)
        : m_on_chosen(std::move(on_chosen))
    {
    }
    ~IndicatorTray() override
    {
        if (m_menu) gtk_widget_destroy(m_menu);
    }

    Result<void> build(const TrayIcon& icon, const std::string& icon_path)
    {
        m_menu = gtk_menu_new();
        if (!m_menu) return fail("could not build the tray menu");
        g_object_ref_sink(m_menu);
        for (const auto& entry : icon.menu) {
            GtkWidget* widget = entry.id.empty() ? gtk_separator_menu_item_new()
                                                 : gtk_menu_item_new_with_label(entry.text.c_str());
            if (!widget) return fail_format("could not build the tray item {}", entry.id);
            if (!entry.id.empty()) {
                Item& item = m_items.emplace_back(Item { this, entry.id });
                g_signal_connect(widget, "activate", G_CALLBACK(&IndicatorTray::on_activate), &item);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
        }
        gtk_widget_show_all(m_menu);

        m_indicator = adopt(
            app_indicator_new(icon.id.c_str(), icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
        if (!m_indicator) return fail("could not create the tray icon");
        app_indicator_set_title(m_indicator.get(), icon.tooltip.c_str());
        app_indicator_set_menu(m_indicator.get(), GTK_MENU(m_menu));
        app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

private:
    static void on_activate(GtkMenuItem*, gpointer data)
    {
        auto* item = static_cast<Item*>(data);
        item->tray->m_on_chosen(item->id);
    }

    std::function<void(std::string_view)> m_on_chosen;
    GtkWidget* m_menu = nullptr;
    // Stable addresses: the menu items' signals point at them.
    std::list<Item> m_items;
    GObjectPtr<AppIndicator> m_indicator;
};

Result<std::string> write_icon(const TrayIcon& icon, const std::string& directory)
{
    const std::size_t expected = static_cast<std::size_t>(icon.size) * icon.size * 4;
    if (icon.size <= 0 || icon.rgba.size() != expected) return fail("the tray image has the wrong size");
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
        return fail(Error::from_errno("could not create " + directory, errno));
    GObjectPtr<GdkPixbuf> pixbuf = adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE,
        8, icon.size, icon.size, icon.size * 4, nullptr, nullptr));
    if (!pixbuf) return fail("could not build the tray image");
    const std::string path = directory + "/" + icon.id + "-tray.png";
    GError* raw_error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw_error, nullptr)) {
        GErrorPtr error(raw_error);
        return fail(Error::wrap(
            "could not write the tray image", Error::from_text(error ? error->message : "no reason given")));
    }
    return path;
}

} // namespace

bool status_notifier_host_present(int timeout_ms)
{
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr bus_error(raw_error);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.kde.StatusNotifierWatcher",
        "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &raw_error);
    GErrorPtr call_error(raw_error);
    if (reply == nullptr) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool registered
        = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

Result<std::unique_ptr<Indicator>> make_indicator(
    const TrayIcon& icon, const std::string& directory, std::function<void(std::string_view id)> on_chosen)
{
    auto path = write_icon(icon, directory);
    if (!path) return fail(std::move(path.error()));
    auto tray = std::make_unique<IndicatorTray>(std::move(on_chosen));
    if (auto built = tray->build(icon, *path); !built) return fail(std::move(built.error()));
    return std::unique_ptr<Indicator>(std::move(tray));
}

Result<void> StatusNotifierTray::show(
    const TrayIcon& icon, std::function<void(std::string_view item_id)> chosen)
{
    auto indicator = make_indicator(icon, m_directory, std::move(chosen));
    if (!indicator) return fail(std::move(indicator.error()));
    m_indicator = std::move(*indicator);
    return {};
}

} // namespace velmora::platform::gtk
