#pragma once
// The hook layer's connections to the X server.

#include "base/log.hpp"
#include "x11/x11_connection.hpp"

namespace velmora::evtap::x11 {

using velmora::x11::XErrorRecord;
using XConnection = velmora::x11::LibraryConnection<log_targets::input>;

} // namespace velmora::evtap::x11
