#pragma once
// The tray icon through a StatusNotifierItem (libayatana-appindicator) with a GTK menu.

#include "base/error.hpp"
#include "platform/tray.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform::gtk {

// One shown icon with its menu; dropping it takes the icon away.
class Indicator {
public:
    virtual ~Indicator() = default;
};

// Main thread only. The indicator reads its icon from a file, written into `directory`.
Result<std::unique_ptr<Indicator>> make_indicator(
    const TrayIcon& icon, const std::string& directory, std::function<void(std::string_view id)> on_chosen);

// Whether a StatusNotifier host is registered with the watcher on the session bus; false when
// no watcher answers within `timeout_ms`.
bool status_notifier_host_present(int timeout_ms);

class StatusNotifierTray final : public Tray {
public:
    explicit StatusNotifierTray(std::string directory)
        : m_directory(std::move(directory))
    {
    }

    Result<void> show(const TrayIcon& icon, std::function<void(std::string_view item_id)> chosen) override;
    bool host_present() override { return status_notifier_host_present(1000); }

private:
    std::string m_directory;
    std::unique_ptr<Indicator> m_indicator;
};

} // namespace velmora::platform::gtk
