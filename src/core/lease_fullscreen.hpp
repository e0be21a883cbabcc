#pragma once

#include "core/app_core.hpp"

namespace velmora::core {

// Records the remote-view window's full-screen state in the current lease, then emits the
// snapshot. Without a lease only the snapshot is emitted.
void set_lease_fullscreen(AppCore& core, bool fullscreen);

} // namespace velmora::core
