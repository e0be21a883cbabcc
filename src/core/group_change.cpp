#include "core/group_change.hpp"

#include "core/snapshot.hpp"

#include <optional>

namespace velmora::core {

model::GroupMember* own_member_entry(model::PersistedState& state)
{
    if (!state.group) return nullptr;
    for (auto& member : state.group->state.members)
        if (member.id == state.device.identity.id) return &member;
    return nullptr;
}

async::Task<void> publish_group_change(AppCore& core, ChangeEffects effects)
{
    if (effects.refresh_advertisement) core.ports().network->refresh_discovery();
    // The network reads the group as it is now; a later change may already be in it.
    if (effects.send_group) co_await core.ports().network->broadcast_group(std::nullopt);
    emit_snapshot(core);
}

} // namespace velmora::core
