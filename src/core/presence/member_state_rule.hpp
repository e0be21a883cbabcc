#pragma once
// The one rule of how another member stands, over what is known of it. The presence object
// gathers the facts from its records on every ask; the snapshot gathers them from the tables
// it holds locked. Nothing here takes a lock or reads a clock.

#include "core/core_tables.hpp"
#include "core/lan_peer.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/presence/presence_config.hpp"
#include "core/presence/presence_view.hpp"
#include "model/payload/snapshot_parts.hpp"

#include <concepts>

namespace velmora::core {

struct MemberFacts {
    // Listed among the group's members, and the paused flag of its record.
    bool listed = false;
    bool record_paused = false;
    // Its LAN table entry and its last pause report, when there are.
    const LanPeer* lan = nullptr;
    const PauseReport* report = nullptr;
};

// The path a member is shown on; this computer has none.
model::ConnectionPath connection_path_of(MemberReach reach);

// A report counts while younger than the window (one from the future counts).
bool pause_report_counts(const PauseReport& report, Instant now, const PresenceConfig& config);
// The paused word of the member's last announcement, while at most the window old.
std::optional<bool> announced_pause(const LanPeer& peer, Instant now, const PresenceConfig& config);

// On the LAN while its last contact is at most the window old, else on the relay when
// `on_relay()` says so (asked only then), else offline. Paused as its fresh report says, else
// as its fresh announcement says, else as its record says. A computer not listed is offline and
// not paused.
template <std::invocable<> OnRelay>
MemberState judge_member_state(
    const MemberFacts& facts, Instant now, const PresenceConfig& config, OnRelay&& on_relay)
{
    MemberState state;
    if (!facts.listed) return state;
    if (facts.lan && within_window(facts.lan->last_contact, now, config.window))
        state.reach = MemberReach::Lan;
    else if (on_relay())
        state.reach = MemberReach::Relay;
    if (facts.report && pause_report_counts(*facts.report, now, config))
        state.paused = facts.report->paused;
    else if (const auto announced = facts.lan ? announced_pause(*facts.lan, now, config) : std::nullopt)
        state.paused = *announced;
    else
        state.paused = facts.record_paused;
    return state;
}

} // namespace velmora::core
