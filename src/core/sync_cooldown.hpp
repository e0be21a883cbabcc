#pragma once
// The anti-entropy sync cooldown of the core: a group sync goes to a member at most once per
// cooldown. Its mutex is taken alone.

#include "base/clock.hpp"
#include "core/core_tables.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"

#include <chrono>
#include <string_view>

namespace velmora::core {

// True at most once per cooldown per key. The caller holds the cooldown table's mutex.
bool pass_sync_cooldown(
    TextMap<Instant>& table, std::string_view key, Instant now, std::chrono::steady_clock::duration cooldown);

class SyncCooldown {
public:
    SyncCooldown(
        RandomSource& random, const MonotonicClock& clock, std::chrono::steady_clock::duration cooldown);
    SyncCooldown(const SyncCooldown&) = delete;
    SyncCooldown& operator=(const SyncCooldown&) = delete;

    // True at most once per cooldown per key.
    bool pass(std::string_view key);
    // The next contact passes at once.
    void reset(std::string_view key);
    // The group went: every cooldown goes.
    void forget_group();

private:
    const MonotonicClock& m_clock;
    const std::chrono::steady_clock::duration m_cooldown;
    RankedGuarded<TextMap<Instant>, LockRank::SyncCooldown> m_table;
};

} // namespace velmora::core
