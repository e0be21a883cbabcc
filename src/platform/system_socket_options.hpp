#pragma once
// The socket options of this operating system, behind the links' own interface.

#include "base/async/socket_options.hpp"

#include <memory>

namespace velmora::platform {

std::unique_ptr<async::SocketOptions> make_system_socket_options();

} // namespace velmora::platform
