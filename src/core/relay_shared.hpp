#pragma once
// The relay client's process-wide state, created empty with the core: the status with its
// error text and the members present on the relay, each behind its own read-write lock.

#include "core/ranked_lock.hpp"
#include "model/payload/snapshot_parts.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmora::core {

struct RelayStatusState {
    model::RelayStatus status = model::RelayStatus::Disabled;
    std::optional<std::string> error;
};

// FIXME: the request channel joins this state with the relay client, which owns its message
// types.
struct RelayShared {
    RankedSharedGuarded<RelayStatusState, LockRank::RelayStatus> status;
    // Device id -> public key text of the members present on the relay.
    RankedSharedGuarded<std::map<std::string, std::string>, LockRank::RelayPresence> presence;
    std::atomic<std::uint64_t> sessions_opened { 0 };
    std::atomic<std::uint64_t> streams_opened { 0 };
};

} // namespace velmora::core
