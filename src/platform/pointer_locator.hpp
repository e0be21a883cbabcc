#pragma once
// Where the pointer is on the desktop.

#include "base/error.hpp"
#include "platform/screen_geometry.hpp"

namespace velmora::platform {

class PointerLocator {
public:
    virtual ~PointerLocator() = default;
    virtual Result<model::PixelPoint> pointer_position() = 0;
};

} // namespace velmora::platform
