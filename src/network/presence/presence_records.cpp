#include "network/presence/presence_records.hpp"

#include "core/app_core.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"

#include <string>

namespace velmora::network {

PresenceLimits presence_limits(const core::CoreConfig& config)
{
    return { core::backoff_series(config), config.pause_report_window };
}

PresenceRecords::PresenceRecords(RandomSource& random, const MonotonicClock& clock,
    const core::LanPeerTable& lan_peers, PresenceLimits limits)
    : m_clock(clock)
    , m_lan_peers(lan_peers)
    , m_limits(limits)
    , m_pause_reports(core::seeded_map<core::PauseReport>(random))
    , m_lan_backoff(core::seeded_map<core::LanUpgradeBackoff>(random))
{
}

bool PresenceRecords::record_pause_report(std::string_view id, bool paused)
{
    const core::Instant now = m_clock.now();
    return m_pause_reports.with_write([&](core::TextMap<core::PauseReport>& reports) {
        auto found = reports.find(id);
        bool differs = found == reports.end() || found->second.paused != paused;
        if (found == reports.end())
            reports.emplace(std::string(id), core::PauseReport { paused, now });
        else
            found->second = core::PauseReport { paused, now };
        return differs;
    });
}

void PresenceRecords::put_pause_report(std::string_view id, core::PauseReport report)
{
    m_pause_reports.with_write([&](core::TextMap<core::PauseReport>& reports) {
        reports.insert_or_assign(std::string(id), report);
    });
}

std::optional<core::PauseReport> PresenceRecords::pause_report(std::string_view id) const
{
    return m_pause_reports.with_read(
        [&](const core::TextMap<core::PauseReport>& reports) -> std::optional<core::PauseReport> {
            auto found = reports.find(id);
            if (found == reports.end()) return std::nullopt;
            return found->second;
        });
}

core::TextMap<core::PauseReport> PresenceRecords::pause_reports() const
{
    return m_pause_reports.copy();
}

std::optional<bool> PresenceRecords::reported_sharing_pause(std::string_view device_id) const
{
    const auto now = m_clock.now();
    if (auto report = pause_report(device_id); report && now - report->received_at < m_limits.pause_window)
        return report->paused;
    auto peer = m_lan_peers.find(device_id);
    if (peer && peer->paused && now - peer->last_seen <= m_limits.pause_window) return *peer->paused;
    return std::nullopt;
}

void PresenceRecords::record_lan_failure(std::string_view id)
{
    const core::Instant now = m_clock.now();
    m_lan_backoff.with([&](core::TextMap<core::LanUpgradeBackoff>& table) {
        core::record_backoff_failure(table, id, now, m_limits.backoff);
    });
}

bool PresenceRecords::lan_backed_off(std::string_view id)
{
    const core::Instant now = m_clock.now();
    return m_lan_backoff.with([&](const core::TextMap<core::LanUpgradeBackoff>& table) {
        return core::backoff_active(table, id, now);
    });
}

std::optional<core::LanUpgradeBackoff> PresenceRecords::lan_backoff(std::string_view id)
{
    return m_lan_backoff.with(
        [&](const core::TextMap<core::LanUpgradeBackoff>& table) -> std::optional<core::LanUpgradeBackoff> {
            auto found = table.find(id);
            if (found == table.end()) return std::nullopt;
            return found->second;
        });
}

void PresenceRecords::clear_every_lan_backoff()
{
    m_lan_backoff.with([](core::TextMap<core::LanUpgradeBackoff>& table) { table.clear(); });
}

void PresenceRecords::forget_member(std::string_view member_id)
{
    m_pause_reports.with_write([&](core::TextMap<core::PauseReport>& reports) {
        if (auto found = reports.find(member_id); found != reports.end()) reports.erase(found);
    });
}

void PresenceRecords::forget_group()
{
    m_pause_reports.write()->clear();
}

bool PresenceRecords::renew_lan_contact(std::string_view id)
{
    return m_lan_backoff.with([&](core::TextMap<core::LanUpgradeBackoff>& table) {
        auto found = table.find(id);
        if (found == table.end()) return false;
        bool failed = found->second.failures > 0;
        table.erase(found);
        return failed;
    });
}

PresenceRecords& presence_records(core::AppCore& core)
{
    return core.subsystems().slot<PresenceRecords>([&] {
        return std::make_shared<PresenceRecords>(
            core.services().random, core.clock(), core.lan_peers(), presence_limits(core.config()));
    });
}

std::shared_ptr<const core::PeerPresenceView> peer_presence_view(core::AppCore& core)
{
    (void)presence_records(core);
    return core.subsystems().find<PresenceRecords>();
}

void record_member_pause(core::AppCore& core, std::string_view id, std::optional<bool> paused)
{
    if (!paused || !core::is_listed_member(core, id)) return;
    if (presence_records(core).record_pause_report(id, *paused)) core::emit_snapshot(core);
}

} // namespace velmora::network
