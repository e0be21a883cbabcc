#include "core/presence_tables.hpp"

#include <algorithm>

namespace velmora::core {

bool pass_sync_cooldown(
    TextMap<Instant>& table, std::string_view key, Instant now, std::chrono::steady_clock::duration cooldown)
{
    // An instant later than now counts as age 0.
    std::erase_if(
        table, [&](const auto& entry) { return now > entry.second && now - entry.second >= cooldown; });
    if (table.contains(key)) return false;
    table.emplace(std::string(key), now);
    return true;
}

PresenceLimits presence_limits(const CoreConfig& config)
{
    return { backoff_series(config), config.sync_cooldown };
}

PresenceTables::PresenceTables(RandomSource& random, const MonotonicClock& clock, PresenceLimits limits)
    : m_clock(clock)
    , m_limits(limits)
    , m_pause_reports(seeded_map<PauseReport>(random))
    , m_upgrade_backoff(seeded_map<LanUpgradeBackoff>(random))
    , m_sync_cooldown(seeded_map<Instant>(random))
{
}

bool PresenceTables::record_pause_report(std::string_view id, bool paused)
{
    const Instant now = m_clock.now();
    return m_pause_reports.with_write([&](TextMap<PauseReport>& reports) {
        auto found = reports.find(id);
        bool differs = found == reports.end() || found->second.paused != paused;
        if (found == reports.end())
            reports.emplace(std::string(id), PauseReport { paused, now });
        else
            found->second = PauseReport { paused, now };
        return differs;
    });
}

void PresenceTables::put_pause_report(std::string_view id, PauseReport report)
{
    m_pause_reports.with_write(
        [&](TextMap<PauseReport>& reports) { reports.insert_or_assign(std::string(id), report); });
}

std::optional<PauseReport> PresenceTables::pause_report(std::string_view id) const
{
    return m_pause_reports.with_read([&](const TextMap<PauseReport>& reports) -> std::optional<PauseReport> {
        auto found = reports.find(id);
        if (found == reports.end()) return std::nullopt;
        return found->second;
    });
}

void PresenceTables::record_upgrade_failure(std::string_view id)
{
    const Instant now = m_clock.now();
    m_upgrade_backoff.with(
        [&](TextMap<LanUpgradeBackoff>& table) { record_backoff_failure(table, id, now, m_limits.backoff); });
}

bool PresenceTables::upgrade_backoff_active(std::string_view id)
{
    const Instant now = m_clock.now();
    return m_upgrade_backoff.with(
        [&](const TextMap<LanUpgradeBackoff>& table) { return backoff_active(table, id, now); });
}

std::optional<LanUpgradeBackoff> PresenceTables::upgrade_backoff(std::string_view id)
{
    return m_upgrade_backoff.with(
        [&](const TextMap<LanUpgradeBackoff>& table) -> std::optional<LanUpgradeBackoff> {
            auto found = table.find(id);
            if (found == table.end()) return std::nullopt;
            return found->second;
        });
}

bool PresenceTables::take_upgrade_failures(std::string_view id)
{
    return m_upgrade_backoff.with([&](TextMap<LanUpgradeBackoff>& table) {
        auto found = table.find(id);
        if (found == table.end()) return false;
        bool failed = found->second.failures > 0;
        table.erase(found);
        return failed;
    });
}

void PresenceTables::clear_upgrade_backoff(std::string_view id)
{
    m_upgrade_backoff.with([&](TextMap<LanUpgradeBackoff>& table) {
        if (auto found = table.find(id); found != table.end()) table.erase(found);
    });
}

void PresenceTables::clear_every_upgrade_backoff()
{
    m_upgrade_backoff.with([](TextMap<LanUpgradeBackoff>& table) { table.clear(); });
}

bool PresenceTables::pass_sync_cooldown(std::string_view key)
{
    const Instant now = m_clock.now();
    auto guard = m_sync_cooldown.lock();
    return core::pass_sync_cooldown(*guard, key, now, m_limits.sync_cooldown);
}

void PresenceTables::reset_sync_cooldown(std::string_view key)
{
    m_sync_cooldown.with([&](TextMap<Instant>& table) {
        if (auto found = table.find(key); found != table.end()) table.erase(found);
    });
}

void PresenceTables::forget_member(std::string_view id)
{
    m_pause_reports.with_write([&](TextMap<PauseReport>& reports) {
        if (auto found = reports.find(id); found != reports.end()) reports.erase(found);
    });
}

void PresenceTables::forget_group()
{
    m_pause_reports.write()->clear();
    m_sync_cooldown.lock()->clear();
}

} // namespace velmora::core
