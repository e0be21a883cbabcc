#pragma once
// Desktop notifications through libnotify, on a thread of their own: showing one is a D-Bus call
// that waits for the notification server's answer, and a slow server must not hold the windows.

#include "platform/notifier.hpp"

#include <glib.h>
#include <memory>
#include <string>
#include <thread>

namespace velmora::platform::gtk {

class LibnotifyNotifier final : public Notifier {
public:
    // Initialises libnotify for `application_id` on its thread; without it notifications fail
    // and are logged.
    explicit LibnotifyNotifier(std::string application_id);
    // Notifications not yet sent are dropped; one the server is answering is waited for.
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    void notify(std::string title, std::string body) override;

private:
    struct ContextUnref {
        void operator()(GMainContext* context) const { g_main_context_unref(context); }
    };
    struct LoopUnref {
        void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
    };

    void run(const std::string& application_id);

    std::unique_ptr<GMainContext, ContextUnref> m_context;
    std::unique_ptr<GMainLoop, LoopUnref> m_loop;
    std::thread m_thread;
};

} // namespace velmora::platform::gtk
