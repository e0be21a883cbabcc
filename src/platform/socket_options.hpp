#pragma once
// The socket options of this operating system, behind the links' own interface.

#include "protocol/secure/socket_options.hpp"

#include <memory>

namespace velmora::platform {

std::unique_ptr<secure::SocketOptions> make_system_socket_options();

} // namespace velmora::platform
