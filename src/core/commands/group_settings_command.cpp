// update_group_settings: the group's Internet policy, saved on a copy, with the relay hold of a
// switch-off around its bounded broadcast.

#include "base/clock.hpp"
#include "core/commands/command_bodies.hpp"
#include "core/core_accessors.hpp"
#include "core/group_change.hpp"
#include "core/group_settings.hpp"
#include "core/permission_check.hpp"
#include "core/snapshot.hpp"

namespace velmora::core {

async::Task<Result<void>> update_group_settings(AppCore& core, model::GroupSettingsPatch patch)
{
    VELMORA_CO_TRY(require_permissions(core.flags()));
    const std::string own_id = device_identity(core).id;
    const std::optional<PolicyFlags> old_flags
        = core.group().with([](const model::PersistedState& state) -> std::optional<PolicyFlags> {
              if (!state.group) return std::nullopt;
              return policy_flags_of(std::optional(state.group->state));
          });
    if (!old_flags) co_return fail(no_group_text);
    VELMORA_CO_TRY_ASSIGN(const PolicyFlags new_flags, patched_policy_flags(*old_flags, patch));
    if (new_flags == *old_flags) co_return Result<void> {};

    // The switch-off itself must still reach members that only the relay connects.
    const Instant deadline = core.services().clock.now() + core.config().relay_hold;
    const bool holds = old_flags->fallback && !new_flags.fallback;
    if (holds) core.relay_hold().hold_until(deadline);

    const std::uint64_t now_ms = epoch_millis_now();
    auto committed = commit_state_change(core, [&](model::PersistedState& state) -> Result<void> {
        if (!state.group) return fail(no_group_text);
        auto& group = state.group->state;
        // The policy carries its own version; the revision stays.
        group.internet = model::GroupInternetPolicy { new_flags.fallback, new_flags.video,
            next_policy_time(group.internet, now_ms), own_id };
        mirror_policy_into_settings(*group.internet, state.settings);
        return {};
    });
    if (!committed) {
        if (holds) clear_relay_hold(core, deadline);
        co_return fail(std::move(committed.error()));
    }
    core.ports().relay->relay_policy_changed();
    emit_snapshot(core);
    co_await broadcast_group_settings(core, old_flags->video, new_flags.video);
    if (holds) {
        clear_relay_hold(core, deadline);
        core.ports().relay->relay_policy_changed();
    }
    emit_snapshot(core);
    co_return Result<void> {};
}

} // namespace velmora::core
