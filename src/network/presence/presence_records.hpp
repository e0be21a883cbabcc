#pragma once
// What a member's heartbeat leaves in the core's presence (core/presence/peer_presence.hpp).

#include "core/app_core_fwd.hpp"

#include <optional>
#include <string_view>

namespace velmora::network {

// A member's paused word from its heartbeat: recorded, and the snapshot goes out when it
// changed. Nothing without a word or for a computer outside the group.
void record_member_pause(core::AppCore& core, std::string_view id, std::optional<bool> paused);

} // namespace velmora::network
