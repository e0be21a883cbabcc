#pragma once
// The simulated desktop: in-memory displays, clipboard and screen, no input sharing; files,
// secrets and mDNS are the system's. It always runs.

#include "app/backends.hpp"

namespace velmora::app {

Result<Backends> create_sim_backends(const BackendOptions& options);

} // namespace velmora::app
