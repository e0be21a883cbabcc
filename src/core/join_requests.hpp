#pragma once
// Join requests other computers send here: who may ask, the table of requests waiting for this
// user's answer, and how entries leave it.

#include "base/error.hpp"
#include "core/app_core.hpp"
#include "model/group_state.hpp"
#include "model/payload/date_time.hpp"
#include "model/payload/join_request.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

inline constexpr std::string_view request_invalid_identity_text
    = "connection request has an invalid identity";
inline constexpr std::string_view requested_group_unavailable_text = "requested group is not available";
inline constexpr std::string_view requester_must_join_current_text = "requester must join the current group";
inline constexpr std::string_view requested_group_mismatch_text = "requested group does not match";
inline constexpr std::string_view requester_removed_text
    = "This computer was removed from the group. Update Velmora and ask to join again.";
inline constexpr std::string_view request_already_expired_text = "connection request already expired";
inline constexpr std::string_view too_many_requests_text = "too many connection requests are waiting";
inline constexpr std::string_view connection_request_title = "Velmora connection request";
inline constexpr std::string_view connection_request_body_suffix
    = " wants to connect. Approve or deny from the popup.";

struct JoinLimits {
    std::size_t pending = 8;
    std::size_t outgoing = 8;
    std::chrono::seconds lifetime { 60 };
    std::size_t members = 64;
};
JoinLimits join_limits(const CoreConfig& config);

// "This group already has the maximum of 64 computers."
std::string group_full_text(std::size_t member_limit);

model::DateTime date_time_after(const model::DateTime& at, std::chrono::seconds span);
model::DateTime wall_now();

// Whether the requester may join `group` (none: this computer is in no group). The caller holds
// the state mutex; the error is the refusal text the requester is sent.
[[nodiscard]] Result<void> check_join_eligibility(const std::optional<model::GroupState>& group,
    const model::JoinRequest& request, std::size_t member_limit = 64);

// The table's part of an admission: times rewritten to this computer's clock, the count checked,
// expired entries and older ones of the same computer dropped, the entry stored. The ids of the
// expired entries it dropped, whose end the caller announces (announce_expired_requests). A
// refused entry leaves the table as it was.
[[nodiscard]] Result<std::vector<std::string>> admit_pending_request(TextMap<PendingJoinRequest>& table,
    PendingJoinRequest entry, const model::DateTime& now, const JoinLimits& limits);

// A request that passed the link's checks: queued for the user, then the approval window.
[[nodiscard]] Result<void> accept_join_request(AppCore& core, model::JoinRequest request, LanPeer requester);
[[nodiscard]] Result<void> accept_join_request(
    AppCore& core, model::JoinRequest request, LanPeer requester, const model::DateTime& now);

// Removes the entry of `request_id` if present.
void remove_pending_request(AppCore& core, std::string_view request_id);

} // namespace velmora::core
