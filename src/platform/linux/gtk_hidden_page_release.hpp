#pragma once
// A window's web process holds a hundred megabytes or so while nobody looks at its page. Hidden
// for long enough, the window lets that process end; when it shows again, the page loads anew
// (it keeps no state the core does not hold). Main thread only.

#include <chrono>
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace velmora::platform::gtk {

class HiddenPageRelease {
public:
    // `reload` loads the window's page again. The widgets outlive this object.
    HiddenPageRelease(std::string label, GtkWidget* window, WebKitWebView* view,
        std::chrono::milliseconds after, std::function<void()> reload);
    ~HiddenPageRelease();
    HiddenPageRelease(const HiddenPageRelease&) = delete;
    HiddenPageRelease& operator=(const HiddenPageRelease&) = delete;

private:
    static void on_hide(GtkWidget*, gpointer self);
    static void on_show(GtkWidget*, gpointer self);
    static gboolean on_due(gpointer self);
    void cancel();

    std::string m_label;
    GtkWidget* m_window;
    WebKitWebView* m_view;
    std::chrono::milliseconds m_after;
    std::function<void()> m_reload;
    guint m_timer = 0;
    bool m_released = false;
    gulong m_hide_handler = 0;
    gulong m_show_handler = 0;
};

} // namespace velmora::platform::gtk
