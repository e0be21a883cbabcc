// rename_group, rename_device and update_layout: one pass each through the change path.

#include "core/commands/command_bodies.hpp"
#include "core/group_change.hpp"
#include "core/layout_validation.hpp"
#include "core/name_rules.hpp"
#include "core/permission_check.hpp"

#include <set>

namespace velmora::core {

inline constexpr std::string_view layout_members_text
    = "The layout must include every group computer exactly once";

async::Task<Result<void>> rename_group(AppCore& core, std::string name)
{
    VELMORA_CO_TRY(require_permissions(core.flags()));
    VELMORA_CO_TRY_ASSIGN(std::string trimmed, checked_name(name, group_name_length_text));
    auto committed = commit_state_change(core, [&](model::PersistedState& state) -> Result<void> {
        if (!state.group) return fail(no_group_text);
        // The same name again still counts as a change: members converge on it once more.
        state.group->state.name = trimmed;
        raise_group_revision(state.group->state);
        state.needsGroupName = false;
        return {};
    });
    if (!committed) co_return fail(std::move(committed.error()));
    co_await publish_group_change(core, { .refresh_advertisement = true, .send_group = true });
    co_return Result<void> {};
}

async::Task<Result<void>> rename_device(AppCore& core, std::string name)
{
    VELMORA_CO_TRY(require_permissions(core.flags()));
    VELMORA_CO_TRY_ASSIGN(std::string trimmed, checked_name(name, device_name_length_text));
    auto group_changed = commit_state_change(core, [&](model::PersistedState& state) -> Result<bool> {
        state.device.identity.name = trimmed;
        state.device.customName = true;
        model::GroupMember* own = own_member_entry(state);
        if (!own) return false;
        own->name = trimmed;
        raise_group_revision(state.group->state);
        return true;
    });
    if (!group_changed) co_return fail(std::move(group_changed.error()));
    co_await publish_group_change(core, { .refresh_advertisement = true, .send_group = *group_changed });
    co_return Result<void> {};
}

async::Task<Result<void>> update_layout(AppCore& core, std::vector<model::LayoutNode> layout)
{
    VELMORA_CO_TRY(require_permissions(core.flags()));
    // The rules first, so that a computer without a group still learns what is wrong with it.
    VELMORA_CO_TRY(validate_layout(layout));
    auto committed = commit_state_change(core, [&](model::PersistedState& state) -> Result<void> {
        if (!state.group) return fail(no_group_text);
        auto& group = state.group->state;
        std::set<std::string_view> members;
        for (const auto& member : group.members)
            members.insert(member.id);
        std::set<std::string_view> placed;
        for (const auto& node : layout)
            placed.insert(node.deviceId);
        if (members != placed) return fail(layout_members_text);
        group.layout = layout;
        raise_group_revision(group);
        return {};
    });
    if (!committed) co_return fail(std::move(committed.error()));
    co_await publish_group_change(core, { .send_group = true });
    co_return Result<void> {};
}

} // namespace velmora::core
