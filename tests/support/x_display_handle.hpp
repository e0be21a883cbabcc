#pragma once
// An X client connection that closes itself.

#include <X11/Xlib.h>
#include <memory>

namespace velmora::test {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

} // namespace velmora::test
