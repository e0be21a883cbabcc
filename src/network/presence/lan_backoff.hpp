#pragma once
// The LAN back-off: after a LAN failure towards a member that looked reachable there, its links
// skip the LAN for a while (15 s, doubling up to 300 s) when the relay can take them. Member
// links, the real-time stream's upgrade and the LAN presence pass record failures here; the
// table is the core's presence (core/presence/peer_presence.hpp), and contact on the LAN clears
// it.

#include "core/app_core.hpp"

#include <string_view>

namespace velmora::network {

void record_lan_failure(core::AppCore& core, std::string_view id);
bool lan_backed_off(core::AppCore& core, std::string_view id);

// A member that answered none of a pass's LAN heartbeats: one failure while it still counts as
// reachable there, and, when the relay may and can carry it, its real-time stream leaves the
// LAN so that the next event goes through the relay.
void record_missed_lan_presence(core::AppCore& core, std::string_view id);

} // namespace velmora::network
