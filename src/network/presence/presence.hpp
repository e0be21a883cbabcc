#pragma once
// Presence: heartbeats prove that a secure link to a computer works and carry each side's
// displays and paused word. One Presence per process keeps two cadences over the two
// heartbeat paths and records every answer the same way:
//
// - the LAN cadence: every LAN interval, or at once when woken through the core's
//   network_changed signal, a pass heartbeats the computers of the LAN peer table in parallel:
//   every member at each of its endpoints, and of the computers outside the group a bounded
//   share in turn. An answering member renews its LAN contact; a member that answered at none
//   of its endpoints is backed off on the LAN (lan_backoff.hpp). A wake-up given while a pass
//   runs is kept (the signal holds one permit), so the next pass follows at once;
// - the relay cadence: while the relay is connected, a sweep of relay heartbeats goes to every
//   computer the relay reports online, at once when this computer's displays or paused word
//   change and otherwise every 16 s. The cadence never waits for its heartbeats.
//
// Each cadence reads the exiting flag at the start of each cycle only: a running LAN pass
// finishes, snapshot included. The LAN cadence runs only where discovery runs. Each field
// below belongs to one cadence, which runs as one task: no lock. What the answers leave for
// the life of the core (the pause reports, the LAN back-off) is the core's presence
// (core/presence/peer_presence.hpp).

#include "base/async/task.hpp"
#include "core/app_core.hpp"
#include "core/lan_peer.hpp"
#include "network/network_context.hpp"
#include "network/presence/heartbeat.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::network {

class Presence {
public:
    Presence(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context);
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;

    // The cadences; each returns when the exiting flag is set.
    static async::Task<void> run_lan(std::shared_ptr<Presence> presence);
    static async::Task<void> run_relay(std::shared_ptr<Presence> presence);

    // One LAN pass over the table as it is now; nothing at all when the table is empty. At most
    // `max_parallel_probes` heartbeats at once; of the computers outside the group,
    // `nearby_probes_per_pass` in the order of their ids after the last pass's turn.
    async::Task<void> lan_pass();

    // One relay tick: when the relay is connected and a sweep is due, a detached heartbeat task
    // per computer online on the relay.
    void relay_tick();

private:
    struct SentState {
        std::vector<model::DisplayInfo> displays;
        bool paused = false;
    };

    std::shared_ptr<core::AppCore> m_core;
    std::shared_ptr<const NetworkContext> m_context;
    // The LAN cadence's: where the turn of the computers outside the group stands.
    std::string m_nearby_cursor;
    // The relay cadence's: what the last sweep carried, and when it went.
    std::optional<SentState> m_last_sent;
    async::TimerClock::time_point m_last_sweep_at;
};

// The LAN links and timings a LAN heartbeat needs, from the context.
ProbeLinks probe_links(const NetworkContext& context);

// What a member's heartbeat answer says, recorded once whichever path carried it: its paused
// word and, when not empty, its displays. Nothing for a computer outside the group.
void record_heartbeat_reply(core::AppCore& core, std::string_view id, const HeartbeatReply& reply);

// One relay heartbeat to a member: ends without a trace unless the relay may carry control links
// and reports the member online; otherwise recorded on success, logged at debug on failure.
async::Task<void> relay_heartbeat_task(std::string device_id, std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context);

// The next `count` of `nearby` after `cursor` in id order, wrapping; moves the cursor on.
std::vector<core::LanPeer> nearby_in_turn(
    std::vector<core::LanPeer> nearby, std::size_t count, std::string& cursor);

} // namespace velmora::network
