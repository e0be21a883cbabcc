#include "core/state_normalize.hpp"

#include "core/group_policy.hpp"
#include "core/layout_placement.hpp"
#include "core/layout_validation.hpp"
#include "core/relay_url_migration.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace velmora::core {
namespace {

using model::PersistedState;

bool add_missing_policy(model::GroupState& group, const PersistedState& state)
{
    if (group.internet) return false;
    group.internet = policy_from_settings(state.settings, state.device.identity.id);
    return true;
}

bool update_own_member(model::GroupState& group, const PersistedState& state)
{
    const model::DeviceIdentity& identity = state.device.identity;
    const auto own = std::find_if(group.members.begin(), group.members.end(),
        [&](const model::GroupMember& member) { return member.id == identity.id; });
    if (own == group.members.end()) return false;
    if (own->name == identity.name && own->platform == identity.platform
        && own->publicKey == identity.publicKey && own->paused == state.settings.sharingPaused)
        return false;
    own->name = identity.name;
    own->platform = identity.platform;
    own->publicKey = identity.publicKey;
    own->paused = state.settings.sharingPaused;
    return true;
}

bool layout_covers_exactly_the_members(const model::GroupState& group)
{
    std::set<std::string_view> layout_ids;
    for (const model::LayoutNode& node : group.layout)
        layout_ids.insert(node.deviceId);
    std::set<std::string_view> member_ids;
    for (const model::GroupMember& member : group.members)
        member_ids.insert(member.id);
    return layout_ids == member_ids;
}

bool repair_layout(
    model::GroupState& group, const std::string& own_id, std::vector<model::DisplayInfo> displays)
{
    const std::vector<model::LayoutNode> loaded = group.layout;
    if (layout_covers_exactly_the_members(group) && validate_layout(group.layout)) {
        sync_layout_with_members(group.layout, group.members);
        // Whether this moved the node shows in the comparison below.
        static_cast<void>(update_node_displays(group.layout, own_id, std::move(displays)));
    } else {
        group.layout = rebuild_layout(group.members, own_id, std::move(displays));
    }
    // LayoutNode compares its numbers as doubles, so a NaN never counts as unchanged.
    return group.layout != loaded;
}

} // namespace

bool normalize_persisted_state(PersistedState& state, std::vector<model::DisplayInfo> current_displays)
{
    bool changed = false;
    if (state.group) {
        model::GroupState& group = state.group->state;
        changed |= add_missing_policy(group, state);
        changed |= mirror_policy_into_settings(*group.internet, state.settings);
    }
    if (auto migrated = migrated_relay_url(state.settings.relayUrl)) {
        state.settings.relayUrl = std::move(*migrated);
        changed = true;
    }
    if (state.schemaVersion != model::current_schema_version) {
        state.schemaVersion = model::current_schema_version;
        changed = true;
    }
    if (state.group) {
        model::GroupState& group = state.group->state;
        changed |= update_own_member(group, state);
        changed |= repair_layout(group, state.device.identity.id, std::move(current_displays));
    }
    return changed;
}

} // namespace velmora::core
