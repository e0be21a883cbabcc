#include "core/received_group.hpp"

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "core/core_accessors.hpp"
#include "core/group_leave.hpp"
#include "core/group_merge.hpp"
#include "core/group_revision.hpp"
#include "core/lan_peers.hpp"
#include "core/layout_validation.hpp"
#include "core/lease_end.hpp"
#include "core/snapshot.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace velmora::core {

using model::GroupState;

void clamp_policy_time(GroupState& group, std::uint64_t now_ms)
{
    if (!group.internet) return;
    const std::uint64_t limit = now_ms > std::numeric_limits<std::uint64_t>::max() - policy_clock_slack_ms
        ? std::numeric_limits<std::uint64_t>::max()
        : now_ms + policy_clock_slack_ms;
    group.internet->updatedAtMs = std::min(group.internet->updatedAtMs, limit);
}

void clamp_received_times(GroupState& group, std::uint64_t now_ms)
{
    for (auto& entry : group.removed)
        entry.removedAtMs = std::min(entry.removedAtMs, now_ms);
    clamp_policy_time(group, now_ms);
}

namespace {

bool removes_key(const GroupState& group, std::string_view key)
{
    return std::any_of(group.removed.begin(), group.removed.end(),
        [&](const model::RemovedMember& entry) { return entry.publicKey == key; });
}

bool has_member(const GroupState& group, std::string_view id)
{
    return std::any_of(group.members.begin(), group.members.end(),
        [&](const model::GroupMember& member) { return member.id == id; });
}

bool same_removals(
    const std::vector<model::RemovedMember>& left, const std::vector<model::RemovedMember>& right)
{
    return left == right;
}

async::Task<Result<GroupSyncFollowUp>> leave_removed_group(AppCore& core, const GroupState& received)
{
    struct Current {
        std::string id;
        std::string name;
    };
    std::optional<Current> current;
    {
        auto state = core.group().lock();
        if (state->group) current = Current { state->group->state.id, state->group->state.name };
    }
    // This computer left meanwhile: nothing to do.
    if (!current) co_return GroupSyncFollowUp::no_follow_up;
    if (current->id != received.id) co_return fail(update_for_other_group_text);
    if (auto left = co_await leave_group(core); !left) co_return fail(std::move(left.error()));
    core.ports().shell->show_desktop_notification(
        removed_title, std::string(removed_body_prefix) + current->name);
    co_return GroupSyncFollowUp::no_follow_up;
}

} // namespace

Result<FoldedGroup> fold_received_group(const std::optional<GroupState>& local, const GroupState& received,
    const model::GroupMember& own, const std::vector<model::DisplayInfo>& own_displays,
    const model::AppSettings& stored_settings, std::uint64_t now_ms)
{
    std::optional<GroupState> clamped_local = local;
    if (clamped_local) clamp_policy_time(*clamped_local, now_ms);
    MergedGroup merged = merge_received_group(clamped_local, received, own, own_displays);
    if (!merged.group.internet) {
        merged.group.internet = policy_from_settings(stored_settings, own.id);
        if (local) {
            merged.group.revision = raised_revision(merged.group.revision);
            merged.differs_from_received = true;
        }
    }
    if (auto layout = validate_layout(merged.group.layout); !layout) return fail(std::move(layout.error()));

    FoldedGroup folded;
    folded.old_flags = policy_flags_of(local);
    folded.new_flags = policy_flags_of(merged.group);
    folded.differs_from_received = merged.differs_from_received;
    std::set<std::string> merged_ids;
    for (const auto& member : merged.group.members)
        merged_ids.insert(member.id);
    std::set<std::string> local_ids;
    if (local) {
        for (const auto& member : local->members) {
            local_ids.insert(member.id);
            if (!merged_ids.contains(member.id)) folded.departed.push_back(member.id);
        }
    }
    for (const auto& member : merged.group.members)
        if (member.id != own.id && !local_ids.contains(member.id))
            folded.arrivals.push_back({ member.id, member.name });
    folded.membership_changed = !local || !folded.arrivals.empty() || !folded.departed.empty()
        || !same_removals(local->removed, merged.group.removed);
    folded.new_revision
        = merged.group.revision > std::max(received.revision, local ? local->revision : std::uint64_t { 0 });
    folded.group = std::move(merged.group);
    return folded;
}

GroupSyncFollowUp follow_up_of(const FoldedGroup& folded, GroupUpdateKind kind)
{
    if (kind == GroupUpdateKind::JoinDecision || !folded.differs_from_received)
        return GroupSyncFollowUp::no_follow_up;
    // A new revision goes to everyone: a member left at the old one with other content would
    // otherwise win or lose the next tie against it and drop a change.
    if (folded.membership_changed || folded.old_flags != folded.new_flags || folded.new_revision)
        return GroupSyncFollowUp::send_to_all;
    return GroupSyncFollowUp::return_to_sender;
}

async::Task<Result<GroupSyncFollowUp>> apply_group_update(
    AppCore& core, protocol::GroupPackage package, GroupUpdateKind kind)
{
    return apply_group_update(core, std::move(package), kind, epoch_millis_now());
}

async::Task<Result<GroupSyncFollowUp>> apply_group_update(
    AppCore& core, protocol::GroupPackage package, GroupUpdateKind kind, std::uint64_t now_ms)
{
    if (auto valid = validate_received_group(package); !valid) co_return fail(std::move(valid.error()));
    GroupState& received = package.group;
    clamp_received_times(received, now_ms);

    const model::DeviceIdentity identity = device_identity(core);
    const model::AppSettings settings = effective_settings(core);
    const std::vector<model::DisplayInfo> displays = core.ports().input->list_local_displays();
    model::GroupMember own = member_from_identity(identity);
    own.paused = settings.sharingPaused;

    const bool join = kind == GroupUpdateKind::JoinDecision;
    if (removes_key(received, own.publicKey)) {
        if (join) co_return fail(decision_removes_this_computer_text);
        co_return co_await leave_removed_group(core, received);
    }
    if (join && !has_member(received, own.id)) co_return fail(update_without_this_computer_text);

    auto stored = core.modify_persisted([&](model::PersistedState& state) -> Result<FoldedGroup> {
        const std::optional<GroupState> local
            = state.group ? std::optional(state.group->state) : std::nullopt;
        if (!local && !join) return fail(update_without_group_text);
        if (local && join) return fail(already_in_group_text);
        if (local && local->id != received.id) return fail(update_for_other_group_text);

        auto folded = fold_received_group(local, received, own, displays, state.settings, now_ms);
        if (!folded) return fail(std::move(folded.error()));

        model::PersistedState next = state;
        model::SecretText secret
            = local ? state.group->secret : model::SecretText(base64url_encode(package.secret));
        next.group = model::PersistedGroup { folded->group, std::move(secret) };
        mirror_policy_into_settings(next.group->state, next.settings);
        // Memory changes only with the file: a failed save leaves both as they were.
        if (auto written = core.group().save(next); !written) return fail(std::move(written.error()));
        state = std::move(next);
        return std::move(*folded);
    });
    if (!stored) co_return fail(std::move(stored.error()));

    if (stored->membership_changed) core.raise_membership_signal();
    for (std::string id : stored->departed)
        co_await forget_member_runtime(core, std::move(id));
    if (stored->old_flags.video && !stored->new_flags.video) co_await end_lease_over_internet(core);
    core.ports().network->refresh_discovery();
    for (const auto& arrival : stored->arrivals)
        if (core.lan_peers().is_reachable(arrival.id))
            show_member_connection_pulse(core, arrival.id, arrival.name);
    emit_snapshot(core);

    co_return follow_up_of(*stored, kind);
}

} // namespace velmora::core
