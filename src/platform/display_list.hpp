#pragma once
// The monitors of this computer and the desktop they make up.

#include "base/error.hpp"
#include "platform/screen_geometry.hpp"

#include <memory>
#include <vector>

namespace velmora::platform {

class DisplayList {
public:
    virtual ~DisplayList() = default;
    // The monitors as the system lists them (a query of the system each time).
    virtual Result<std::vector<MonitorInfo>> monitors() = 0;
    // The whole desktop. Kept up to date by the system's change notices, so it is cheap enough
    // to read on every pointer move.
    virtual PixelRect desktop_rect() = 0;
};

// This computer's monitors on the desktop the program runs on (Linux: the X server at
// $DISPLAY). Declines when that desktop cannot be reached.
Result<std::unique_ptr<DisplayList>> make_system_display_list();

} // namespace velmora::platform
