#pragma once
// The presence part of the core: pause flags members reported in Ping and Pong, the LAN
// upgrade back-off, and the anti-entropy sync cooldown. Each table has its own mutex and is
// taken alone (the pause reports also inside the snapshot, after the state mutex).

#include "base/clock.hpp"
#include "core/core_tables.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// True at most once per cooldown per key. The caller holds the cooldown table's mutex.
bool pass_sync_cooldown(
    TextMap<Instant>& table, std::string_view key, Instant now, std::chrono::steady_clock::duration cooldown);

struct PresenceLimits {
    BackoffSeries backoff;
    std::chrono::steady_clock::duration sync_cooldown = std::chrono::seconds(30);
};
PresenceLimits presence_limits(const CoreConfig& config);

class PresenceTables {
public:
    PresenceTables(RandomSource& random, const MonotonicClock& clock, PresenceLimits limits);
    PresenceTables(const PresenceTables&) = delete;
    PresenceTables& operator=(const PresenceTables&) = delete;

    // Pause reports. Records the flag now; true when it differs from the last report.
    bool record_pause_report(std::string_view id, bool paused);
    void put_pause_report(std::string_view id, PauseReport report);
    std::optional<PauseReport> pause_report(std::string_view id) const;
    TextMap<PauseReport> pause_reports() const { return m_pause_reports.copy(); }

    // The LAN upgrade back-off.
    void record_upgrade_failure(std::string_view id);
    bool upgrade_backoff_active(std::string_view id);
    std::optional<LanUpgradeBackoff> upgrade_backoff(std::string_view id);
    // Clears the back-off; whether it held a failure since the last clear.
    bool take_upgrade_failures(std::string_view id);
    void clear_upgrade_backoff(std::string_view id);
    // The network changed: every address may work again.
    void clear_every_upgrade_backoff();

    // The sync cooldown: true at most once per cooldown per key.
    bool pass_sync_cooldown(std::string_view key);
    // The next contact passes at once.
    void reset_sync_cooldown(std::string_view key);

    // A member went: its pause report goes.
    void forget_member(std::string_view id);
    // The group went: reports and cooldowns go, the back-off stays with the addresses.
    void forget_group();

private:
    const MonotonicClock& m_clock;
    const PresenceLimits m_limits;
    RankedSharedGuarded<TextMap<PauseReport>, LockRank::PeerPauseReports> m_pause_reports;
    RankedGuarded<TextMap<LanUpgradeBackoff>, LockRank::LanUpgradeBackoff> m_upgrade_backoff;
    RankedGuarded<TextMap<Instant>, LockRank::SyncCooldown> m_sync_cooldown;
};

} // namespace velmora::core
