// update_settings: the patch merged into the saved settings, saved at once, then applied to the
// running parts it concerns.

#include "base/log.hpp"
#include "core/commands/command_bodies.hpp"
#include "core/core_accessors.hpp"
#include "core/group_change.hpp"
#include "core/lease_end.hpp"
#include "core/permission_check.hpp"
#include "core/snapshot.hpp"

namespace velmora::core {
namespace {

struct StoredSettings {
    model::AppSettings settings;
    bool paused_changed = false;
    bool group_changed = false;
};

// While paused every lease ends, whatever this computer's role; with remote view off only the
// lease this computer views.
bool lease_must_end(AppCore& core, const model::AppSettings& settings)
{
    const std::string own_id = device_identity(core).id;
    return core.leases().runtime().with_read([&](const RuntimeState& state) {
        if (!state.video_lease) return false;
        if (settings.sharingPaused) return true;
        return !settings.remoteViewEnabled && state.video_lease->viewerDeviceId == own_id;
    });
}

} // namespace

async::Task<Result<void>> update_settings(AppCore& core, nlohmann::json patch)
{
    VELMORA_CO_TRY(require_permissions(core.flags()));
    auto stored = commit_state_change(core, [&](model::PersistedState& state) -> Result<StoredSettings> {
        const bool old_paused = state.settings.sharingPaused;
        VELMORA_TRY_ASSIGN(model::AppSettings settings, model::apply_settings_patch(state.settings, patch));
        StoredSettings outcome { settings, settings.sharingPaused != old_paused, false };
        if (outcome.paused_changed) {
            if (model::GroupMember* own = own_member_entry(state)) {
                own->paused = settings.sharingPaused;
                raise_group_revision(state.group->state);
                outcome.group_changed = true;
            }
        }
        state.settings = std::move(settings);
        return outcome;
    });
    if (!stored) co_return fail(std::move(stored.error()));
    const model::AppSettings& settings = stored->settings;

    // On every call, so an entry removed behind the program's back comes back.
    if (auto autostart = core.ports().shell->set_autostart(settings.runAtStartup); !autostart)
        VELMORA_WARN(log_targets::core, "could not update autostart: {}", autostart.error());
    if (lease_must_end(core, settings)) {
        std::string reason(lease_end_remote_view_off);
        co_await end_video_lease(core, std::move(reason));
    }
    if (settings.sharingPaused) core.ports().input->release_remote_held_input();
    if (stored->paused_changed) {
        core.ports().network->refresh_discovery();
        if (stored->group_changed) co_await core.ports().network->broadcast_group(std::nullopt);
    }
    emit_snapshot(core);
    co_return Result<void> {};
}

} // namespace velmora::core
