#pragma once
// Presence: what this computer knows of how the other members stand, kept in one place. It
// answers member_state() from the member records (the published routing view), the LAN peer
// table, the pause word each member last reported in a heartbeat and the relay's online
// members; the snapshot judges by the same rule (member_state_rule.hpp). It also keeps the LAN
// back-off, which contact on the LAN clears.
//
// The pause reports are published whole at each change, so the input path reads them without
// a lock; their guard only orders the writers. The back-off has its own guard, taken alone.

#include "base/async/published_ptr.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "core/core_tables.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/presence/presence_config.hpp"
#include "core/presence/presence_view.hpp"
#include "core/presence/relay_presence_view.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

class GroupIdentity;
class LanPeerTable;

class PeerPresence final : public PresenceView {
public:
    using PauseReports = TextMap<PauseReport>;

    // Reads the parts it is given, so it lives no longer than they do.
    PeerPresence(RandomSource& random, const MonotonicClock& clock, const GroupIdentity& group,
        const LanPeerTable& lan_peers, const RelayPresenceView& relay, PresenceConfig config,
        BackoffSeries backoff);
    PeerPresence(const PeerPresence&) = delete;
    PeerPresence& operator=(const PeerPresence&) = delete;

    const PresenceConfig& config() const { return m_config; }

    MemberState member_state(std::string_view id) const override;
    bool on_relay(std::string_view id) const override;
    // Every member the relay reports online.
    std::vector<std::string> relay_members() const;

    // Pause reports. Records the word now; true when it differs from the last report.
    bool record_pause_report(std::string_view id, bool paused);
    void put_pause_report(std::string_view id, PauseReport report);
    std::optional<PauseReport> pause_report(std::string_view id) const;
    // Every report as it stands, fresh or not.
    std::shared_ptr<const PauseReports> pause_reports() const { return m_published_reports.load(); }

    // The LAN back-off.
    void record_lan_failure(std::string_view id);
    bool lan_backed_off(std::string_view id);
    std::optional<LanUpgradeBackoff> lan_backoff(std::string_view id);
    // The network changed: every address may work again.
    void clear_every_lan_backoff();

    // A member went: its pause report goes.
    void forget_member(std::string_view member_id);
    // The group went: the reports go, the back-off stays with the addresses.
    void forget_group();
    // Contact on the LAN clears the back-off; true when it held a failure since the last clear.
    bool renew_lan_contact(std::string_view id);

private:
    template <typename Change> void change_reports(Change&& change);

    const MonotonicClock& m_clock;
    const GroupIdentity& m_group;
    const LanPeerTable& m_lan_peers;
    const RelayPresenceView& m_relay;
    const PresenceConfig m_config;
    const BackoffSeries m_backoff_series;
    // The writers' copy; readers load the published one.
    RankedGuarded<PauseReports, LockRank::PeerPauseReports> m_reports;
    async::PublishedPtr<const PauseReports> m_published_reports;
    RankedGuarded<TextMap<LanUpgradeBackoff>, LockRank::LanUpgradeBackoff> m_lan_backoff;
};

} // namespace velmora::core
