#pragma once
// The desktop backend of the system this program is built for (X11 on Linux, Win32 on Windows):
// the build compiles the one source that names it.

#include "app/backends.hpp"

#include <string_view>

namespace velmora::app {

struct NativeBackend {
    // The platform's name on a command line ("x11", "windows").
    std::string_view platform;
    BackendFactory factory;
};

NativeBackend native_backend();

} // namespace velmora::app
