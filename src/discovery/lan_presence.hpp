#pragma once
// The LAN presence loop: every interval, or at once when woken through the core's
// network_changed signal, it probes the computers of the LAN peer table in parallel and
// records what the probes prove: contact and latency in the table, displays and paused state of
// members, and a LAN failure for each member none of whose addresses answered.
//
// A wake-up given while a pass runs is kept (the signal holds one permit), so the next pass
// follows at once. The exiting flag is read at the start of each cycle only: a running pass
// finishes, snapshot included.

#include "base/async/task.hpp"
#include "core/app_core.hpp"
#include "discovery/discovery_lifecycle.hpp"
#include "discovery/heartbeat.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velmora::discovery {

struct LanPresenceServices {
    ProbeLinks links;
    PresenceConfig config;
};

struct ProbeOutcome {
    core::LanPeer peer; // as probed: its address is the endpoint tried
    bool is_member = false;
    Result<HeartbeatReply> result;
};

// A member's probe carries this computer's displays and paused flag.
async::Task<ProbeOutcome> probe_member_task(core::LanPeer peer, core::AppCore::StaticKey key,
    std::vector<model::DisplayInfo> displays, bool sharing_paused, LanPresenceServices services);
// A nearby computer outside the group learns nothing: no displays, no paused value.
async::Task<ProbeOutcome> probe_nearby_task(
    core::LanPeer peer, core::AppCore::StaticKey key, LanPresenceServices services);

// One pass over the table as it is now; nothing at all when the table is empty. Every member is
// probed; of the computers outside the group, `nearby_probes_per_pass` in turn, in the order of
// their ids after `nearby_cursor` (which the pass moves on). At most `max_parallel_probes` run at
// once.
async::Task<void> run_presence_pass(
    std::shared_ptr<core::AppCore> core, const LanPresenceServices& services, std::string& nearby_cursor);
async::Task<void> run_presence_pass(std::shared_ptr<core::AppCore> core, const LanPresenceServices& services);

// The next `count` of `nearby` after `cursor` in id order, wrapping; moves the cursor on.
std::vector<core::LanPeer> nearby_in_turn(
    std::vector<core::LanPeer> nearby, std::size_t count, std::string& cursor);

// Returns when the exiting flag is set.
async::Task<void> run_presence_loop(std::shared_ptr<core::AppCore> core, LanPresenceServices services);

// For DiscoveryServices::presence_loop.
CoreTaskFactory lan_presence_loop(LanPresenceServices services);

} // namespace velmora::discovery
