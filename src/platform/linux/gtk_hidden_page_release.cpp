#include "platform/linux/gtk_hidden_page_release.hpp"

#include "base/log.hpp"

namespace velmora::platform::gtk {

HiddenPageRelease::HiddenPageRelease(std::string label, GtkWidget* window, WebKitWebView* view,
    std::chrono::milliseconds after, std::function<void()> reload)
    : m_label(std::move(label))
    , m_window(window)
    , m_view(view)
    , m_after(after)
    , m_reload(std::move(reload))
{
    m_hide_handler = g_signal_connect(window, "hide", G_CALLBACK(&HiddenPageRelease::on_hide), this);
    m_show_handler = g_signal_connect(window, "show", G_CALLBACK(&HiddenPageRelease::on_show), this);
    if (!gtk_widget_get_visible(window)) on_hide(window, this);
}

HiddenPageRelease::~HiddenPageRelease()
{
    cancel();
    g_signal_handler_disconnect(m_window, m_hide_handler);
    g_signal_handler_disconnect(m_window, m_show_handler);
}

void HiddenPageRelease::cancel()
{
    if (m_timer != 0) g_source_remove(std::exchange(m_timer, 0));
}

void HiddenPageRelease::on_hide(GtkWidget*, gpointer data)
{
    auto* self = static_cast<HiddenPageRelease*>(data);
    self->cancel();
    if (self->m_released) return;
    self->m_timer
        = g_timeout_add(static_cast<guint>(self->m_after.count()), &HiddenPageRelease::on_due, self);
}

void HiddenPageRelease::on_show(GtkWidget*, gpointer data)
{
    auto* self = static_cast<HiddenPageRelease*>(data);
    self->cancel();
    if (!std::exchange(self->m_released, false)) return;
    VELMORA_INFO(log_targets::lib, "window {}: shown again; its page loads anew", self->m_label);
    self->m_reload();
}

gboolean HiddenPageRelease::on_due(gpointer data)
{
    auto* self = static_cast<HiddenPageRelease*>(data);
    self->m_timer = 0;
    if (gtk_widget_get_visible(self->m_window)) return G_SOURCE_REMOVE;
    VELMORA_INFO(log_targets::lib, "window {}: hidden for {} s; its web process ends to give back its memory",
        self->m_label, std::chrono::duration_cast<std::chrono::seconds>(self->m_after).count());
    self->m_released = true;
    webkit_web_view_terminate_web_process(self->m_view);
    return G_SOURCE_REMOVE;
}

} // namespace velmora::platform::gtk
