#include "core/snapshot.hpp"

#include "model/payload/payload_json.hpp"

namespace velmora::core {

// FIXME: nearby computers and groups, pending requests, capabilities, member presence and
// connection paths join the snapshot with the subsystems that know them.
model::AppSnapshot build_snapshot(AppCore& core)
{
    model::AppSnapshot snapshot;
    snapshot.permissionsReady = core.flags.permissions_complete();
    core.persisted.with([&](const model::PersistedState& state) {
        snapshot.device = state.device.identity;
        if (state.group) snapshot.group = state.group->state;
        snapshot.settings = state.settings;
        snapshot.needsGroupName = state.needsGroupName;
    });
    auto& runtime = snapshot.runtime;
    core.runtime.with_read([&](const RuntimeState& state) {
        runtime.videoLease = state.video_lease;
        runtime.lastError = state.last_error;
        for (const auto& [id, route] : state.active_routes)
            runtime.activeRoutes.push_back(route);
    });
    core.relay->status.with_read([&](const RelayStatusState& status) {
        runtime.relayStatus = status.status;
        runtime.relayError = status.error;
    });
    runtime.listeningPort = core.tcp_port;
    runtime.discoveryActive = core.discovery_active.load(std::memory_order_acquire);
    runtime.inputEventsSent = core.input_events_sent.load(std::memory_order_relaxed);
    runtime.inputEventsReceived = core.input_events_received.load(std::memory_order_relaxed);
    runtime.pointerEventsInjected = core.pointer_events_injected.load(std::memory_order_relaxed);
    runtime.videoFramesSent = core.video_frames_sent.load(std::memory_order_relaxed);
    runtime.videoFramesReceived = core.video_frames_received.load(std::memory_order_relaxed);
    if (std::uint64_t last = core.last_video_frame_at_ms.load(std::memory_order_relaxed); last != 0)
        runtime.lastVideoFrameAtMs = last;
    return snapshot;
}

std::string build_snapshot_json(AppCore& core)
{
    return model::app_snapshot_json(build_snapshot(core));
}

void emit_snapshot(AppCore& core)
{
    async::check_no_guard_held("emit_snapshot");
    core.ports.shell->emit_event(model::snapshot_event, build_snapshot_json(core));
}

} // namespace velmora::core
