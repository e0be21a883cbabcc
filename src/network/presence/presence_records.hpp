#pragma once
// What presence keeps for the life of the core, as the core's slot: the pause word each member
// last reported in a heartbeat (Ping or Pong) and the LAN back-off (lan_backoff.hpp). The
// snapshot and input read the pause reports through core::PeerPresenceView, which also holds
// the rule of how long a report counts. Each table has its own guard, taken alone; the pause
// reports also inside the snapshot, after the state mutex.

#include "base/clock.hpp"
#include "base/random.hpp"
#include "core/app_core_fwd.hpp"
#include "core/core_config.hpp"
#include "core/core_tables.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/lan_peer_table.hpp"
#include "core/peer_presence_view.hpp"
#include "core/ranked_lock.hpp"
#include "core/subsystem_slots.hpp"
#include "core/text_map.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora::network {

struct PresenceLimits {
    core::BackoffSeries backoff;
    // How long a pause word counts, reported on a link or carried by a LAN announcement.
    std::chrono::steady_clock::duration pause_window = std::chrono::seconds(16);
};
PresenceLimits presence_limits(const core::CoreConfig& config);

// Reads the core's LAN peer table, so its answers hold only while the core lives.
class PresenceRecords final : public core::SubsystemState, public core::PeerPresenceView {
public:
    PresenceRecords(RandomSource& random, const MonotonicClock& clock, const core::LanPeerTable& lan_peers,
        PresenceLimits limits);
    PresenceRecords(const PresenceRecords&) = delete;
    PresenceRecords& operator=(const PresenceRecords&) = delete;

    // Pause reports. Records the flag now; true when it differs from the last report.
    bool record_pause_report(std::string_view id, bool paused);
    void put_pause_report(std::string_view id, core::PauseReport report);
    std::optional<core::PauseReport> pause_report(std::string_view id) const;
    core::TextMap<core::PauseReport> pause_reports() const override;
    std::optional<bool> reported_sharing_pause(std::string_view device_id) const override;

    // The LAN back-off.
    void record_lan_failure(std::string_view id);
    bool lan_backed_off(std::string_view id);
    std::optional<core::LanUpgradeBackoff> lan_backoff(std::string_view id);
    // The network changed: every address may work again.
    void clear_every_lan_backoff();

    // A member went: its pause report goes.
    void forget_member(std::string_view member_id) override;
    // The group went: the reports go, the back-off stays with the addresses.
    void forget_group() override;
    // Contact on the LAN clears the back-off; true when it held a failure since the last clear.
    bool renew_lan_contact(std::string_view id) override;

private:
    const MonotonicClock& m_clock;
    const core::LanPeerTable& m_lan_peers;
    const PresenceLimits m_limits;
    core::RankedSharedGuarded<core::TextMap<core::PauseReport>, core::LockRank::PeerPauseReports>
        m_pause_reports;
    core::RankedGuarded<core::TextMap<core::LanUpgradeBackoff>, core::LockRank::LanUpgradeBackoff>
        m_lan_backoff;
};

// The core's records, made on first use.
PresenceRecords& presence_records(core::AppCore& core);
// The same records as the read-only view input is handed.
std::shared_ptr<const core::PeerPresenceView> peer_presence_view(core::AppCore& core);

// A member's paused word from its heartbeat: recorded, and the snapshot goes out when it
// changed. Nothing without a word or for a computer outside the group.
void record_member_pause(core::AppCore& core, std::string_view id, std::optional<bool> paused);

} // namespace velmora::network
