#pragma once
// The platform backends' connections to the X server.

#include "base/log.hpp"
#include "x11/x11_connection.hpp"

namespace velmora::platform::x11 {

using velmora::x11::XErrorRecord;
using XConnection = velmora::x11::LibraryConnection<log_targets::lib>;

} // namespace velmora::platform::x11
