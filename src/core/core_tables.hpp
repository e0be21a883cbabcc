#pragma once
// Entries of the smaller tables of AppCore. The subsystems that own a table fill in its rules.

#include "core/lan_peer.hpp"
#include "model/input/keys.hpp"
#include "model/payload/date_time.hpp"
#include "model/payload/join_request.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::core {

using Instant = std::chrono::steady_clock::time_point;

// A join request waiting for this user's answer.
struct PendingJoinRequest {
    model::JoinRequest request;
    LanPeer requester; // where the answer is delivered
};

// A join request this computer sent.
struct OutgoingJoin {
    std::string approver_id;
    std::string approver_public_key;
    std::optional<std::string> requested_group_id;
    model::DateTime expires_at;
};

using HeldInput = std::variant<model::Key, model::Button>;

struct PauseReport {
    bool paused = false;
    Instant received_at {};
};

struct LanUpgradeBackoff {
    std::uint32_t failures = 0;
    Instant retry_not_before {};
};

} // namespace velmora::core
