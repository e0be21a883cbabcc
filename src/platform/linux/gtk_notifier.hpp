#pragma once
// Desktop notifications through libnotify, shown from the main loop.

#include "platform/main_loop.hpp"
#include "platform/notifier.hpp"

namespace velmora::platform::gtk {

class LibnotifyNotifier final : public Notifier {
public:
    // Initialises libnotify for `application_id`; without it notifications fail and are logged.
    LibnotifyNotifier(MainLoop& loop, const std::string& application_id);

    void notify(std::string title, std::string body) override;

private:
    MainLoop& m_loop;
};

} // namespace velmora::platform::gtk
