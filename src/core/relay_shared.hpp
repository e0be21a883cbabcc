#pragma once
// The relay client's process-wide state, created empty with the core: the request channel and
// the status with its error text, each behind its own lock. The members present on the relay
// are the relay client's own (relay/relay_presence.hpp).

#include "core/ranked_lock.hpp"
#include "core/relay_requests.hpp"
#include "model/payload/snapshot_parts.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::core {

struct RelayStatusState {
    model::RelayStatus status = model::RelayStatus::Disabled;
    std::optional<std::string> error;
};

struct RelayShared {
    RelayShared()
    {
        auto [sender, receiver] = async::make_channel<RelayRequest>();
        requests = std::move(sender);
        *request_receiver.lock() = std::move(receiver);
    }

    // Cloned by every part that asks the relay something; sending never waits.
    RelayRequestSender requests;
    // Taken once, by the relay task start; empty afterwards.
    RankedGuarded<std::optional<RelayRequestReceiver>, LockRank::RelayRequestReceiver> request_receiver;
    RankedSharedGuarded<RelayStatusState, LockRank::RelayStatus> status;
    std::atomic<std::uint64_t> sessions_opened { 0 };
    std::atomic<std::uint64_t> streams_opened { 0 };
    // Raised at each successful sign-in.
    std::atomic<std::uint64_t> connection_count { 0 };
    // Raised for each pong that answers the pending ping.
    std::atomic<std::uint64_t> pong_count { 0 };
};

} // namespace velmora::core
