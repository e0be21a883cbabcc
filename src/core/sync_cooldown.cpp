#include "core/sync_cooldown.hpp"

#include <algorithm>
#include <string>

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

SyncCooldown::SyncCooldown(
    RandomSource& random, const MonotonicClock& clock, std::chrono::steady_clock::duration cooldown)
    : m_clock(clock)
    , m_cooldown(cooldown)
    , m_table(seeded_map<Instant>(random))
{
}

bool SyncCooldown::pass(std::string_view key)
{
    const Instant now = m_clock.now();
    auto guard = m_table.lock();
    return core::pass_sync_cooldown(*guard, key, now, m_cooldown);
}

void SyncCooldown::reset(std::string_view key)
{
    m_table.with([&](TextMap<Instant>& table) {
        if (auto found = table.find(key); found != table.end()) table.erase(found);
    });
}

void SyncCooldown::forget_group()
{
    m_table.lock()->clear();
}

} // namespace velmora::core
