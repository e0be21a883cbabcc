#pragma once
// What the network's presence reads of the core and tells it: the LAN peer table and the
// members, this computer's own state, the relay's online members, and the answers heartbeats
// bring. Built over the core's weak handle before the core exists, so it never prolongs the
// core's life between calls: each call finds the core or does nothing, and a read then answers
// as for an exiting core with no group and an empty table.

#include "base/async/task.hpp"
#include "base/async/timer.hpp"
#include "core/core_handle.hpp"
#include "core/lan_peer.hpp"
#include "core/lan_peer_table.hpp"
#include "model/device_key.hpp"
#include "model/group_records.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

class HeartbeatView {
public:
    using StaticKey = std::shared_ptr<const model::X25519PrivateKey>;

    virtual ~HeartbeatView() = default;

    // True once the core exits, and when there is no core.
    virtual bool exiting() const = 0;
    // Waits for the core's network-changed signal up to `deadline`; true when it came first.
    // False at once without a core.
    virtual async::Task<bool> network_changed_before(async::TimerClock::time_point deadline) = 0;
    // Runs `task` as the core's own (its shutdown cancels it); false without a core.
    virtual bool spawn(async::Task<void> task, std::string_view name) = 0;

    // Listed among the group's members (trusted or not).
    virtual bool is_listed_member(std::string_view id) const = 0;
    // The member's LAN records to heartbeat: none for a member that is not trusted.
    virtual std::vector<LanPeer> member_lan_candidates(std::string_view id) const = 0;
    // The group lets links fall back to the relay.
    virtual bool internet_fallback() const = 0;

    virtual std::vector<LanPeer> lan_peers() const = 0;
    // In LAN contact within the window.
    virtual bool lan_reachable(std::string_view id) const = 0;

    virtual StaticKey static_key() const = 0;
    virtual std::vector<model::DisplayInfo> own_displays() const = 0;
    // The paused word of the effective settings, which heartbeats carry.
    virtual bool sharing_paused() const = 0;
    // Paused, or this computer's permissions incomplete.
    virtual bool sharing_counts_as_paused() const = 0;

    virtual bool relay_connected() const = 0;
    // The computers the relay reports online, whatever the LAN says.
    virtual std::vector<std::string> relay_online() const = 0;
    virtual bool on_relay(std::string_view id) const = 0;

    // A member answered at `address`: its LAN contact renews; false when the record went or is
    // not the member's (lan_peers.hpp: record_lan_peer_address).
    virtual bool record_lan_answer(std::string_view id, const LanAddress& address, std::uint32_t latency_ms)
        = 0;
    // What a member's heartbeat answer says: its paused word and, when not empty, its displays.
    // Nothing for a computer outside the group.
    virtual void record_member_word(
        std::string_view id, std::optional<bool> paused, const std::vector<model::DisplayInfo>& displays)
        = 0;
    // A computer outside the group answered.
    virtual void refresh_probe_latency(std::string_view id, std::uint32_t latency_ms) = 0;
    // A member answered none of a pass's heartbeats (lan_peer_table.hpp); AfterLapse without a
    // core.
    virtual LostContact record_lost_contact(std::string_view id) = 0;
    virtual void record_lan_failure(std::string_view id) = 0;
    // The member's LAN contact ends now, as if its heartbeats had stopped a window ago.
    virtual void end_lan_contact(std::string_view id) = 0;
    // This computer's own displays into the layout.
    virtual void refresh_own_displays(std::vector<model::DisplayInfo> displays) = 0;
    virtual void emit_snapshot() = 0;
};

// Over the core that `core` holds (or will hold).
std::shared_ptr<HeartbeatView> make_heartbeat_view(std::shared_ptr<const CoreHandle> core);

} // namespace velmora::core
