#pragma once
// The tray icon with its menu.

#include "base/error.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct TrayMenuItem {
    // Empty for a separator.
    std::string id;
    std::string text;
};

struct TrayIcon {
    std::string id;
    std::string tooltip;
    // 32 x 32 RGBA, row by row.
    std::vector<std::uint8_t> rgba;
    int size = 32;
    std::vector<TrayMenuItem> menu;
};

class Tray {
public:
    virtual ~Tray() = default;

    // Main thread only. `chosen` runs on the main thread with the id of each item chosen.
    virtual Result<void> show(const TrayIcon& icon, std::function<void(std::string_view item_id)> chosen) = 0;
    // Main thread only: whether a tray host would show the icon now (on Linux: a StatusNotifier
    // host is registered on the session bus). Asks with a short bound; false when it cannot tell.
    virtual bool host_present() = 0;
};

} // namespace velmora::platform
