#pragma once
// The tray icon through a StatusNotifierItem (libayatana-appindicator) with a GTK menu.

#include "base/error.hpp"
#include "platform/shell_host.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform::gtk {

class Tray {
public:
    virtual ~Tray() = default;
};

// Main thread only. The indicator reads its icon from a file, written into `directory`.
Result<std::unique_ptr<Tray>> make_tray(
    const TrayIcon& icon, const std::string& directory, std::function<void(std::string_view id)> on_chosen);

// Whether a StatusNotifier host is registered with the watcher on the session bus; false when
// no watcher answers within `timeout_ms`.
bool status_notifier_host_present(int timeout_ms);

} // namespace velmora::platform::gtk
