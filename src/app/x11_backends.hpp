#pragma once
// The X server at $DISPLAY: its monitors, clipboard, screen and keyboard and mouse. Declines
// when no server answers.

#include "app/backends.hpp"

namespace velmora::app {

Result<Backends> create_x11_backends(const BackendOptions& options);

} // namespace velmora::app
