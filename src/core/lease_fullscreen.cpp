#include "core/lease_fullscreen.hpp"

#include "core/snapshot.hpp"

namespace velmora::core {

void set_lease_fullscreen(AppCore& core, bool fullscreen)
{
    core.leases().runtime().with_write([&](RuntimeState& state) {
        if (state.video_lease) state.video_lease->fullscreen = fullscreen;
    });
    emit_snapshot(core);
}

} // namespace velmora::core
