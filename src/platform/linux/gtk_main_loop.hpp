#pragma once
// The GLib main loop of the desktop shell, with a queue other threads post work to.

#include "platform/main_loop.hpp"

#include <deque>
#include <functional>
#include <glib.h>
#include <mutex>

namespace velmora::platform::gtk {

class GtkMainLoop final : public MainLoop {
public:
    GtkMainLoop();
    ~GtkMainLoop() override;
    GtkMainLoop(const GtkMainLoop&) = delete;
    GtkMainLoop& operator=(const GtkMainLoop&) = delete;

    int run(LoopHandlers handlers) override;
    void request_exit(int code) override;
    void post(std::function<void()> work) override;

private:
    static gboolean drain(gpointer self);
    static gboolean on_signal(gpointer self);

    GMainLoop* m_loop = nullptr;
    LoopHandlers m_handlers;
    int m_exit_code = 0;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_drain_scheduled = false;
};

} // namespace velmora::platform::gtk
