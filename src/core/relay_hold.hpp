#pragma once
// The relay hold: for a few seconds after the Internet fallback is switched off, control links
// may still use the relay, so that the switch-off itself reaches members only the relay
// connects. The group settings command sets and ends it; the relay client (through
// core/relay_view.hpp) and the network read it through the read-only view.
//
// It stays in the core because a core command writes it and two subsystems read it; it is no
// lease, so it is a part of its own rather than one of leases(). One guard, taken alone.

#include "base/clock.hpp"
#include "core/ranked_lock.hpp"

#include <optional>

namespace velmora::core {

class RelayHoldView {
public:
    virtual ~RelayHoldView() = default;
    // Until this instant control links may still use the relay; none without a hold.
    virtual std::optional<Instant> until() const = 0;
    bool held_at(Instant now) const
    {
        const auto held = until();
        return held && now < *held;
    }
};

class RelayHold final : public RelayHoldView {
public:
    RelayHold() = default;
    RelayHold(const RelayHold&) = delete;
    RelayHold& operator=(const RelayHold&) = delete;

    std::optional<Instant> until() const override { return m_until.copy(); }

    void hold_until(Instant until) { *m_until.lock() = until; }
    // Ends the hold when it is still the one set for `until`: a later switch-off keeps its own.
    void release(Instant until)
    {
        m_until.with([&](std::optional<Instant>& held) {
            if (held == until) held.reset();
        });
    }

private:
    mutable RankedGuarded<std::optional<Instant>, LockRank::RelayHold> m_until;
};

} // namespace velmora::core
