#include "platform/linux/gtk_notifier.hpp"

#include "base/log.hpp"
#include "platform/linux/gobject_ptr.hpp"

#include <libnotify/notify.h>

namespace velmora::platform::gtk {

LibnotifyNotifier::LibnotifyNotifier(MainLoop& loop, const std::string& application_id)
    : m_loop(loop)
{
    if (!notify_is_initted() && !notify_init(application_id.c_str()))
        VELMORA_WARN(log_targets::lib, "desktop notifications are unavailable");
}

void LibnotifyNotifier::notify(std::string title, std::string body)
{
    m_loop.post([title = std::move(title), body = std::move(body)] {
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

} // namespace velmora::platform::gtk
