#pragma once
// The computer's host name, as the system reports it.

#include <optional>
#include <string>

namespace velmora::platform {

// nullopt when the system cannot tell.
std::optional<std::string> host_name();

} // namespace velmora::platform
