#pragma once
// What every backend on this system shares: files, the data directory's lock, the host name,
// the state file's secrets and the mDNS daemon.

#include "app/backends.hpp"

namespace velmora::app {

// A bundle holding only those; the backend adds its displays, clipboard, screen and input.
Backends system_backends(std::string name, const BackendOptions& options);

} // namespace velmora::app
