#include "core/snapshot.hpp"

#include "base/async/guard_check.hpp"
#include "core/join_expiry.hpp"
#include "core/presence/peer_presence.hpp"
#include "core/snapshot_rules.hpp"
#include "model/payload/payload_json.hpp"
#include "model/relay_in_use.hpp"

namespace velmora::core {

namespace {

void fill_runtime_counters(const AppCore& core, model::RuntimeStats& runtime)
{
    runtime.listeningPort = core.tcp_port();
    runtime.discoveryActive = core.counters().discovery_active.load(std::memory_order_acquire);
    runtime.inputEventsSent = core.counters().input_events_sent.load(std::memory_order_relaxed);
    runtime.inputEventsReceived = core.counters().input_events_received.load(std::memory_order_relaxed);
    runtime.pointerEventsInjected = core.counters().pointer_events_injected.load(std::memory_order_relaxed);
    runtime.videoFramesSent = core.counters().video_frames_sent.load(std::memory_order_relaxed);
    runtime.videoFramesReceived = core.counters().video_frames_received.load(std::memory_order_relaxed);
    if (std::uint64_t last = core.counters().last_video_frame_at_ms.load(std::memory_order_relaxed);
        last != 0)
        runtime.lastVideoFrameAtMs = last;
}

} // namespace

RelayPresenceLookup relay_presence_lookup(AppCore& core)
{
    return [&core](std::string_view id) { return core.presence().on_relay(id); };
}

// The guards, in this order: incoming_joins alone for the prune; then lan_peers (read) and the
// state mutex, both to the end, so identity, settings, group and presence belong together
// (presence's pause reports are published, read without a guard); inside them relay presence
// briefly per member off the LAN, the
// runtime block to the end, incoming_joins briefly, the relay status briefly. Each table is
// read through the guard already held, never through an accessor that would lock it again.
NumberedSnapshot build_numbered_snapshot(AppCore& core, const model::DateTime& wall_now)
{
    NumberedSnapshot numbered;
    numbered.expired_requests = core.joins().incoming().with(
        [&](TextMap<PendingJoinRequest>& table) { return prune_expired_join_requests(table, wall_now); });
    const Instant now = core.services().clock.now();
    const PresenceConfig& windows = core.presence().config();
    const std::shared_ptr<const PeerPresence::PauseReports> pause_reports = core.presence().pause_reports();

    model::AppSnapshot& snapshot = numbered.snapshot;
    auto lan_peers = core.lan_peers().read();
    auto state = core.group().lock();
    numbered.sequence = core.counters().snapshot_sequence.fetch_add(1, std::memory_order_relaxed) + 1;

    snapshot.device = state->device.identity;
    std::vector<std::string> own_ids = core.group().earlier_own_ids_locked();
    own_ids.push_back(state->device.identity.id);
    snapshot.nearbyDevices = nearby_devices_locked(*lan_peers, now, windows, own_ids);
    snapshot.nearbyGroups = nearby_groups_locked(
        *lan_peers, now, windows, state->group ? &state->group->state : nullptr, state->device.identity.id);

    const RelayPresenceLookup on_relay = relay_presence_lookup(core);
    auto& runtime = snapshot.runtime;
    if (state->group) {
        GroupPresence presence = group_presence_locked(state->group->state, state->device.identity,
            state->settings.sharingPaused, *lan_peers, *pause_reports, now, windows, on_relay);
        snapshot.group = std::move(presence.group);
        runtime.peerConnectionPaths = std::move(presence.paths);
        runtime.connectedPeerIds = std::move(presence.connected_ids);
    }

    {
        auto runtime_state = core.leases().runtime().read();
        snapshot.pendingRequests = core.joins().incoming().with([](const TextMap<PendingJoinRequest>& table) {
            std::vector<model::JoinRequest> requests;
            requests.reserve(table.size());
            for (const auto& [id, pending] : table)
                requests.push_back(pending.request);
            return requests;
        });
        snapshot.permissionsReady = core.flags().permissions_complete();
        snapshot.settings = state->settings;
        // What the relay worker reads too: the process's own variables.
        snapshot.settings.relayUrl = model::relay_url_in_use(process_environment(), state->settings.relayUrl);
        snapshot.capabilities
            = snapshot_capabilities(core.flags().firewall_status(), state->device.identity.platform);
        for (const auto& [id, route] : runtime_state->active_routes)
            runtime.activeRoutes.push_back(route);
        runtime.videoLease = runtime_state->video_lease;
        runtime.lastError = runtime_state->last_error;
        fill_runtime_counters(core, runtime);
        // Status and text under one read, so they always belong together.
        core.relay().status.with_read([&](const RelayStatusState& status) {
            runtime.relayStatus = status.status;
            runtime.relayError = status.error;
        });
        snapshot.needsGroupName = state->needsGroupName;
    }
    return numbered;
}

model::AppSnapshot build_snapshot(AppCore& core)
{
    NumberedSnapshot numbered
        = build_numbered_snapshot(core, model::DateTime::from_system_time(std::chrono::system_clock::now()));
    announce_expired_requests(core, numbered.expired_requests);
    return std::move(numbered.snapshot);
}

std::string build_snapshot_json(AppCore& core)
{
    return model::app_snapshot_json(build_snapshot(core));
}

void emit_snapshot(AppCore& core)
{
    async::check_no_guard_held("emit_snapshot");
    NumberedSnapshot numbered
        = build_numbered_snapshot(core, model::DateTime::from_system_time(std::chrono::system_clock::now()));
    announce_expired_requests(core, numbered.expired_requests);
    // A newer build already went out or waits: writing this one would be wasted.
    if (core.snapshot_emitter().is_stale(numbered.sequence)) return;
    core.snapshot_emitter().offer(
        numbered.sequence, model::app_snapshot_json(numbered.snapshot), [&core](std::string payload) {
            core.ports().shell->emit_event(model::snapshot_event, std::move(payload));
        });
}

} // namespace velmora::core
