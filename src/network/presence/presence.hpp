#pragma once
// Presence: heartbeats prove that a secure link to a computer works and carry each side's
// displays and paused word. One Presence per process keeps two cadences over the two
// heartbeat paths and records every answer the same way:
//
// - the LAN cadence: every LAN interval, or at once when woken through the core's
//   network_changed signal, a pass heartbeats the computers of the LAN peer table in parallel:
//   every member at each of its endpoints, and of the computers outside the group a bounded
//   share in turn. An answering member renews its LAN contact; a member that answered at none
//   of its endpoints is backed off on the LAN. A wake-up given while a pass runs is kept (the
//   signal holds one permit), so the next pass follows at once;
// - the relay cadence: while the relay is connected, a sweep of relay heartbeats goes to every
//   computer the relay reports online, at once when this computer's displays or paused word
//   change and otherwise every 16 s. The cadence never waits for its heartbeats.
//
// Besides the cadences it greets a member the relay newly reports online with one relay
// heartbeat, and checks a member that may have quit (departure_check.hpp).
//
// Each cadence reads the exiting flag at the start of each cycle only: a running LAN pass
// finishes, snapshot included. The LAN cadence runs only where discovery runs. The turn of the
// computers outside the group and the last sweep belong to one cadence each, which runs as one
// task: no lock. The running departure checks have their own. What the answers leave for the
// life of the core (the pause reports, the LAN back-off) is the core's presence
// (core/presence/peer_presence.hpp), reached through the heartbeat view.

#include "base/async/task.hpp"
#include "base/async/timer.hpp"
#include "core/heartbeat_view.hpp"
#include "core/lan_peer.hpp"
#include "network/presence/departure_check.hpp"
#include "network/presence/heartbeat.hpp"
#include "network/presence/presence_config.hpp"
#include "network/presence/presence_links.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::network {

// What presence is handed at construction.
struct PresenceServices {
    std::shared_ptr<core::HeartbeatView> core;
    std::shared_ptr<PresenceLinks> links;
    // The socket options and link settings of a LAN heartbeat's connection.
    ProbeLinks probe;
    PresenceConfig config;
};

class Presence : public std::enable_shared_from_this<Presence> {
public:
    static std::shared_ptr<Presence> create(PresenceServices services);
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

    // One relay heartbeat to a member: ends without a trace unless the relay may carry control
    // links and reports the member online; otherwise recorded on success, logged at debug on
    // failure.
    async::Task<void> relay_heartbeat(std::string member_id);
    // relay_heartbeat, detached, for a member the relay newly reports online.
    void greet_relay_peer(std::string member_id);

    // A sign that the member may have quit: a detached check unless one runs already, which then
    // looks again before it ends.
    void check_member_departure(std::string member_id);
    // The check itself, for a member whose check has begun in departures(); ends it there. True
    // when the member's contact was ended.
    async::Task<bool> departure_check(std::string member_id);
    DepartureChecks& departures() { return m_departures; }

private:
    explicit Presence(PresenceServices services);

    struct SentState {
        std::vector<model::DisplayInfo> displays;
        bool paused = false;
    };

    void record_heartbeat_reply(std::string_view id, const HeartbeatReply& reply);
    void record_missed_lan_presence(std::string_view id);

    const PresenceServices m_services;
    DepartureChecks m_departures;
    // The LAN cadence's: where the turn of the computers outside the group stands.
    std::string m_nearby_cursor;
    // The relay cadence's: what the last sweep carried, and when it went.
    std::optional<SentState> m_last_sent;
    async::TimerClock::time_point m_last_sweep_at;
};

// The next `count` of `nearby` after `cursor` in id order, wrapping; moves the cursor on.
std::vector<core::LanPeer> nearby_in_turn(
    std::vector<core::LanPeer> nearby, std::size_t count, std::string& cursor);

} // namespace velmora::network
