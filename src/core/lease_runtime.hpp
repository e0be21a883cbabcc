#pragma once
// The leases and runtime part of the core: the runtime block the snapshot shows (lease,
// notice, active routes) and the lease whose stream runs here. Each has its own lock; the runtime
// block is also read by the snapshot after the state mutex, the other is taken alone.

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

private:
    Runtime m_runtime;
    RankedGuarded<std::optional<std::string>, LockRank::ActiveStreamLease> m_active_stream;
};

} // namespace velmora::core
