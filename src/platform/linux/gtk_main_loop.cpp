#include "platform/linux/gtk_main_loop.hpp"

#include "base/log.hpp"

#include <csignal>
#include <glib-unix.h>
#include <utility>

namespace velmora::platform::gtk {

GtkMainLoop::GtkMainLoop()
    : m_loop(g_main_loop_new(nullptr, FALSE))
{
}

GtkMainLoop::~GtkMainLoop()
{
    g_main_loop_unref(m_loop);
}

int GtkMainLoop::run(LoopHandlers handlers)
{
    m_handlers = std::move(handlers);
    const guint term = g_unix_signal_add(SIGTERM, &GtkMainLoop::on_signal, this);
    const guint interrupt = g_unix_signal_add(SIGINT, &GtkMainLoop::on_signal, this);
    // Set-up is the first work of the loop.
    post([this] {
        Result<void> set_up = m_handlers.setup ? m_handlers.setup() : Result<void> {};
        if (!set_up) {
            VELMORA_ERROR(log_targets::lib, "start-up failed: {}", set_up.error());
            m_exit_code = 1;
            g_main_loop_quit(m_loop);
        }
    });
    g_main_loop_run(m_loop);
    g_source_remove(term);
    g_source_remove(interrupt);
    if (m_handlers.exited) m_handlers.exited();
    return m_exit_code;
}

void GtkMainLoop::request_exit(int code)
{
    post([this, code] {
        if (m_handlers.exit_requested && m_handlers.exit_requested() == CloseDecision::Refuse) return;
        m_exit_code = code;
        g_main_loop_quit(m_loop);
    });
}

void GtkMainLoop::post(std::function<void()> work)
{
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(std::move(work));
    if (m_drain_scheduled) return;
    m_drain_scheduled = true;
    g_idle_add(&GtkMainLoop::drain, this);
}

gboolean GtkMainLoop::drain(gpointer self)
{
    auto* loop = static_cast<GtkMainLoop*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(loop->m_queue_mutex);
        batch.swap(loop->m_queue);
        loop->m_drain_scheduled = false;
    }
    // Work posted by these closures lands in the next batch, on a later turn of the loop.
    for (auto& work : batch)
        work();
    return G_SOURCE_REMOVE;
}

gboolean GtkMainLoop::on_signal(gpointer self)
{
    auto* loop = static_cast<GtkMainLoop*>(self);
    if (loop->m_handlers.terminate_requested)
        loop->m_handlers.terminate_requested();
    else
        loop->request_exit(0);
    return G_SOURCE_CONTINUE;
}

} // namespace velmora::platform::gtk
