#pragma once
// The leases and runtime part of the core: the runtime block the snapshot shows (lease,
// notice, active routes), the lease whose stream runs here and the relay hold. Each has its own
// lock; the runtime block is also read by the snapshot after the state mutex, the others are
// taken alone.

#include "core/core_tables.hpp"
#include "core/ranked_lock.hpp"
#include "core/runtime_state.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::core {

class LeaseRuntime {
public:
    using Runtime = RankedSharedGuarded<RuntimeState, LockRank::Runtime>;

    LeaseRuntime() = default;
    LeaseRuntime(const LeaseRuntime&) = delete;
    LeaseRuntime& operator=(const LeaseRuntime&) = delete;

    Runtime& runtime() { return m_runtime; }

    // The lease whose frames stream through this process now.
    void set_active_stream(std::string lease_id) { *m_active_stream.lock() = std::move(lease_id); }
    // Clears it when it is still `lease_id`.
    void end_active_stream(std::string_view lease_id)
    {
        m_active_stream.with([&](std::optional<std::string>& active) {
            if (active == lease_id) active.reset();
        });
    }
    bool is_active_stream(std::string_view lease_id)
    {
        return m_active_stream.with(
            [&](const std::optional<std::string>& active) { return active == lease_id; });
    }
    std::optional<std::string> active_stream() { return m_active_stream.copy(); }

    // A member went: the routes toward it go. Whether the lease involves it (as viewer or
    // target), for the caller to end it.
    bool forget_member(std::string_view member_id)
    {
        m_runtime.with_write([&](RuntimeState& state) {
            std::erase_if(state.active_routes,
                [&](const auto& entry) { return entry.second.targetDeviceId == member_id; });
        });
        return m_runtime.with_read([&](const RuntimeState& state) {
            return state.video_lease
                && (state.video_lease->viewerDeviceId == member_id
                    || state.video_lease->targetDeviceId == member_id);
        });
    }

    // Until this instant control links may still use the relay after the fallback went off.
    void hold_relay_until(Instant until) { *m_relay_hold.lock() = until; }
    // Ends the hold when it is still the one set for `until`.
    void release_relay_hold(Instant until)
    {
        m_relay_hold.with([&](std::optional<Instant>& held) {
            if (held == until) held.reset();
        });
    }
    std::optional<Instant> relay_hold() { return m_relay_hold.copy(); }
    bool relay_held_at(Instant now)
    {
        return m_relay_hold.with([&](const std::optional<Instant>& until) { return until && now < *until; });
    }

private:
    Runtime m_runtime;
    RankedGuarded<std::optional<std::string>, LockRank::ActiveStreamLease> m_active_stream;
    RankedGuarded<std::optional<Instant>, LockRank::RelayHold> m_relay_hold;
};

} // namespace velmora::core
