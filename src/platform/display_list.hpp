#pragma once
// The monitors of this computer and the desktop they make up.

#include "base/error.hpp"
#include "platform/screen_geometry.hpp"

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

} // namespace velmora::platform
