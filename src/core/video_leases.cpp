#include "core/video_leases.hpp"

#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lease_end.hpp"
#include "core/snapshot.hpp"
#include "core/snapshot_rules.hpp"

#include <algorithm>

namespace velmora::core {

namespace {

constexpr std::string_view unknown_target_name = "Remote computer";

std::string member_name(AppCore& core, std::string_view id)
{
    return core.group().with([&](const model::PersistedState& state) {
        if (!state.group) return std::string(unknown_target_name);
        const auto& members = state.group->state.members;
        auto found = std::ranges::find_if(members, [&](const model::GroupMember& m) { return m.id == id; });
        return found == members.end() ? std::string(unknown_target_name) : found->name;
    });
}

} // namespace

std::optional<std::string> lease_coordinator(AppCore& core)
{
    const Instant now = core.services().clock.now();
    const PresenceConfig& windows = core.presence().config();
    const RelayPresenceLookup on_relay = relay_presence_lookup(core);
    // The snapshot's order: the LAN table, then the state mutex, then relay presence.
    auto lan_peers = core.lan_peers().read();
    auto state = core.group().lock();
    if (!state->group) return std::nullopt;
    auto online = online_member_ids_locked(
        state->group->state, state->device.identity.id, *lan_peers, now, windows, on_relay);
    if (online.empty()) return std::nullopt;
    return std::move(online.front());
}

async::Task<void> grant_video_lease(
    AppCore& core, std::string lease_id, std::string viewer_id, std::string target_id)
{
    const auto coordinator = lease_coordinator(core);
    if (!coordinator || *coordinator != device_identity(core).id) co_return;
    model::VideoLease lease;
    lease.id = std::move(lease_id);
    lease.viewerDeviceId = std::move(viewer_id);
    lease.targetName = member_name(core, target_id);
    lease.targetDeviceId = std::move(target_id);
    protocol::WireMessage granted { lease };
    co_await core.ports().network->fan_out_message(std::move(granted));
    apply_video_lease(core, std::move(lease));
}

void apply_video_lease(AppCore& core, model::VideoLease lease)
{
    const model::DeviceIdentity own = device_identity(core);
    VELMORA_DEBUG(log_targets::core, "applying remote-view lease {} locally as {}", lease.id, own.id);
    core.leases().runtime().with_write([&](RuntimeState& state) { state.video_lease = lease; });
    const model::AppSettings settings = effective_settings(core);
    const bool viewer = lease.viewerDeviceId == own.id;
    const bool target = lease.targetDeviceId == own.id;
    // The lease stays installed until the task ends it; that task emits the snapshot.
    if ((viewer || target) && settings.sharingPaused) {
        end_video_lease_task(core, std::string(lease_end_sharing_paused));
        return;
    }
    if (viewer && !settings.remoteViewEnabled) {
        end_video_lease_task(core, std::string(lease_end_viewer_opted_out));
        return;
    }
    if (viewer) {
        core.tasks().spawn(core.ports().video->run_remote_view_stream(lease), "remote view stream");
        core.ports().shell->request_show_pip_window(true);
    } else {
        core.ports().shell->request_close_pip_window();
    }
    emit_snapshot(core);
}

void revoke_video_lease(AppCore& core, std::string_view lease_id)
{
    const bool revoked = core.leases().runtime().with_write([&](RuntimeState& state) {
        if (!state.video_lease || state.video_lease->id != lease_id) return false;
        state.video_lease.reset();
        return true;
    });
    if (!revoked) return;
    core.leases().end_active_stream(lease_id);
    core.ports().shell->request_close_pip_window();
    emit_snapshot(core);
}

void end_video_lease_task(AppCore& core, std::string reason)
{
    core.tasks().spawn(
        [&core, reason = std::move(reason)]() { return end_video_lease(core, reason); }, "lease end");
}

void end_lease_on_input_return(const std::shared_ptr<AppCore>& core)
{
    if (core) end_video_lease_task(*core, std::string(lease_end_input_returned));
}

void end_lease_on_physical_input(const std::shared_ptr<AppCore>& core)
{
    if (core) end_video_lease_task(*core, std::string(lease_end_physical_input));
}

} // namespace velmora::core
