#include "platform/linux/gtk_notifier.hpp"

#include "base/log.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/thread_name.hpp"

#include <functional>
#include <libnotify/notify.h>

namespace velmora::platform::gtk {
namespace {

// Runs `work` once on the thread that iterates `context`, before waiting work of a lower priority.
void run_on(GMainContext* context, int priority, std::function<void()> work)
{
    g_main_context_invoke_full(
        context, priority,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void show(const std::string& title, const std::string& body)
{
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
}

} // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string application_id)
    : m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context.get(), FALSE))
    , m_thread([this, id = std::move(application_id)] { run(id); })
{
}

LibnotifyNotifier::~LibnotifyNotifier()
{
    // Quit from inside the loop (a quit before the loop runs would be lost), ahead of the
    // notifications still waiting. One the server is answering is waited for.
    run_on(m_context.get(), G_PRIORITY_HIGH, [loop = m_loop.get()] { g_main_loop_quit(loop); });
    m_thread.join();
}

void LibnotifyNotifier::run(const std::string& application_id)
{
    name_os_thread("velmora-notifications");
    // libnotify's D-Bus proxy delivers the server's signals to the context of the thread that
    // made it: this one.
    g_main_context_push_thread_default(m_context.get());
    if (!notify_is_initted() && !notify_init(application_id.c_str()))
        VELMORA_WARN(log_targets::lib, "desktop notifications are unavailable");
    g_main_loop_run(m_loop.get());
    if (notify_is_initted()) notify_uninit();
    g_main_context_pop_thread_default(m_context.get());
}

void LibnotifyNotifier::notify(std::string title, std::string body)
{
    run_on(m_context.get(), G_PRIORITY_DEFAULT,
        [title = std::move(title), body = std::move(body)] { show(title, body); });
}

} // namespace velmora::platform::gtk
