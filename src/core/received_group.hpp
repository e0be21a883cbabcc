#pragma once
// A group that arrives from another computer becoming this computer's group.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/group_policy.hpp"
#include "model/group_state.hpp"
#include "model/settings.hpp"
#include "protocol/wire/group_messages.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

enum class GroupUpdateKind { GroupSync, JoinDecision };

// What the link does after a successful update.
enum class GroupSyncFollowUp {
    no_follow_up,
    return_to_sender, // the merged group back to the sender of the GroupSync
    send_to_all, // broadcast_group
};

inline constexpr std::string_view decision_removes_this_computer_text
    = "received a join decision that removes this computer";
inline constexpr std::string_view update_without_this_computer_text
    = "received a group update that does not include this computer";
inline constexpr std::string_view update_without_group_text
    = "group updates are accepted only from the current group";
inline constexpr std::string_view already_in_group_text = "this computer is already in a group";
inline constexpr std::string_view update_for_other_group_text = "received an update for another group";
inline constexpr std::string_view removed_title = "Removed from group";
inline constexpr std::string_view removed_body_prefix = "This computer was removed from ";

inline constexpr std::uint64_t policy_clock_slack_ms = 86'400'000;

// No removal later than now, no policy more than a day ahead.
void clamp_received_times(model::GroupState& group, std::uint64_t now_ms);
void clamp_policy_time(model::GroupState& group, std::uint64_t now_ms);

// Steps of an update that decide without touching the core: the merge (with the local policy
// time clamped), a policy from the stored settings when the result has none, the layout check,
// and what changed. `received` is validated and clamped.
struct FoldedGroup {
    model::GroupState group;
    bool differs_from_received = false;
    PolicyFlags old_flags;
    PolicyFlags new_flags;
    std::vector<std::string> departed; // local member order
    struct Arrival {
        std::string id;
        std::string name;
    };
    std::vector<Arrival> arrivals; // merged member order, this computer never among them
    bool membership_changed = false;
    // The result carries a revision neither copy had.
    bool new_revision = false;
};
[[nodiscard]] Result<FoldedGroup> fold_received_group(const std::optional<model::GroupState>& local,
    const model::GroupState& received, const model::GroupMember& own,
    const std::vector<model::DisplayInfo>& own_displays, const model::AppSettings& stored_settings,
    std::uint64_t now_ms);
GroupSyncFollowUp follow_up_of(const FoldedGroup& folded, GroupUpdateKind kind);

// For the package of a GroupSync from a trusted member of the current group, or of an approved
// JoinDecision that passed its checks. An error ends the link; nothing is stored then.
async::Task<Result<GroupSyncFollowUp>> apply_group_update(
    AppCore& core, protocol::GroupPackage package, GroupUpdateKind kind);
// With the wall clock read by the caller (Unix milliseconds).
async::Task<Result<GroupSyncFollowUp>> apply_group_update(
    AppCore& core, protocol::GroupPackage package, GroupUpdateKind kind, std::uint64_t now_ms);

} // namespace velmora::core
