#include "core/lan_peers.hpp"

#include "base/async/guard_check.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/group_policy.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/layout_direction.hpp"
#include "core/layout_placement.hpp"
#include "core/lease_end.hpp"
#include "core/snapshot.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"

#include <algorithm>

namespace velmora::core {

namespace {

Instant now_of(AppCore& core)
{
    return core.services.clock.now();
}

bool is_listed_member(const model::PersistedState& state, std::string_view id)
{
    if (!state.group) return false;
    const auto& members = state.group->state.members;
    return std::any_of(
        members.begin(), members.end(), [&](const model::GroupMember& m) { return m.id == id; });
}

// Pulse and sync for a trusted member that just became reachable again.
void greet_member_again(AppCore& core, std::string_view id)
{
    auto member = trusted_member(core, id);
    if (!member) return;
    show_member_connection_pulse(core, id, member->name);
    sync_group_to_member(core, id);
}

async::Task<void> run_anti_entropy_sync(AppCore& core, std::string id, protocol::WireMessage message)
{
    auto sent = co_await core.ports.network->send_to_member(id, std::move(message));
    if (sent) co_return;
    VELMORA_DEBUG(log_targets::core, "group sync to {} failed: {}", id, sent.error());
    // The next contact tries again at once.
    core.sync_cooldown.with([&](TextMap<Instant>& table) { table.erase(id); });
}

} // namespace

namespace {

std::vector<std::string> listed_member_ids(AppCore& core)
{
    std::vector<std::string> ids;
    core.persisted.with([&](const model::PersistedState& state) {
        if (state.group)
            for (const auto& member : state.group->state.members)
                ids.push_back(member.id);
    });
    return ids;
}

} // namespace

void observe_lan_peer(AppCore& core, LanPeer sighting)
{
    SightingContext context;
    core.persisted.with([&](const model::PersistedState& state) {
        context.own_id = state.device.identity.id;
        if (state.group)
            for (const auto& member : state.group->state.members)
                context.member_ids.push_back(member.id);
    });
    if (sighting.id == context.own_id) return;
    context.trusted = trusted_member(core, sighting.id);
    const std::string id = sighting.id;
    const std::string name = sighting.name;
    const auto limits = lan_table_limits(core.config);
    SightingOutcome outcome = core.lan_peers.with_write([&](TextMap<LanPeer>& table) {
        return merge_sighting(table, std::move(sighting), context, now_of(core), limits);
    });
    if (outcome == SightingOutcome::Dropped) return;
    if (outcome == SightingOutcome::NewlyVisible) show_member_connection_pulse(core, id, name);
    emit_snapshot(core);
}

void record_join_requester_peer(AppCore& core, LanPeer record)
{
    if (record.id == device_identity(core).id) return;
    const std::string id = record.id;
    const auto limits = lan_table_limits(core.config);
    const auto member_ids = listed_member_ids(core);
    bool was_reachable = core.lan_peers.with_write([&](TextMap<LanPeer>& table) {
        return merge_join_requester(table, std::move(record), member_ids, now_of(core), limits);
    });
    clear_lan_upgrade_backoff(core, id);
    if (!was_reachable) greet_member_again(core, id);
    emit_snapshot(core);
}

void record_channel_peer(
    AppCore& core, std::span<const std::uint8_t> static_key, const boost::asio::ip::address& ip)
{
    const std::string id = model::device_id_from_public_key(static_key);
    const auto limits = lan_table_limits(core.config);
    const Instant now = now_of(core);
    bool due = core.lan_peers.with_read(
        [&](const TextMap<LanPeer>& table) { return channel_refresh_due(table, id, ip, now, limits); });
    if (!due) return;
    auto member = trusted_member(core, id);
    if (!member || member->publicKey != base64url_encode(static_key)) return;
    ChannelOutcome outcome = core.lan_peers.with_write(
        [&](TextMap<LanPeer>& table) { return merge_channel_contact(table, id, ip, now, limits); });
    if (outcome == ChannelOutcome::ContactRenewed) greet_member_again(core, id);
}

bool record_lan_peer_address(
    AppCore& core, std::string_view id, const LanAddress& address, std::uint32_t latency_ms)
{
    const auto limits = lan_table_limits(core.config);
    std::optional<bool> was_reachable = core.lan_peers.with_write([&](TextMap<LanPeer>& table) {
        return move_primary_address(table, id, address, latency_ms, now_of(core), limits);
    });
    if (!was_reachable) return false;
    const bool missed_contact = take_lan_upgrade_failures(core, id);
    if (!*was_reachable) {
        greet_member_again(core, id);
    } else if (missed_contact) {
        // A member that missed a probe or a send may have missed a group update too, also when
        // it came back before its contact lapsed: it gets the group now, once per lapse.
        core.sync_cooldown.with([&](TextMap<Instant>& table) { table.erase(std::string(id)); });
        sync_group_to_member(core, id);
    }
    return true;
}

bool record_lan_peer_latency(AppCore& core, std::string_view id, std::uint32_t latency_ms)
{
    return core.lan_peers.with_write(
        [&](TextMap<LanPeer>& table) { return refresh_probe_latency(table, id, latency_ms, now_of(core)); });
}

void handle_failed_lan_probe(AppCore& core, std::string_view id)
{
    if (!is_lan_reachable(core, id)) return;
    record_lan_upgrade_failure(core, id);
    if (!group_internet_policy(core).fallback) return;
    bool on_relay = core.relay->presence.with_read(
        [&](const std::map<std::string, std::string>& present) { return present.contains(std::string(id)); });
    if (on_relay) core.ports.network->close_peer_link_on_path(std::string(id), model::ConnectionPath::Lan);
}

void expire_lan_contacts(AppCore& core)
{
    core.lan_peers.with_write([](TextMap<LanPeer>& table) {
        for (auto& [id, peer] : table)
            peer.last_contact.reset();
    });
    emit_snapshot(core);
}

void record_peer_ping(AppCore& core, std::string_view id, std::optional<bool> paused,
    const std::vector<model::DisplayInfo>& displays)
{
    bool member = core.persisted.with(
        [&](const model::PersistedState& state) { return is_listed_member(state, id); });
    if (!member) return;
    if (paused) {
        const Instant now = now_of(core);
        bool changed = core.peer_pause_reports.with_write([&](TextMap<PauseReport>& reports) {
            auto found = reports.find(id);
            bool differs = found == reports.end() || found->second.paused != *paused;
            if (found == reports.end())
                reports.emplace(std::string(id), PauseReport { *paused, now });
            else
                found->second = PauseReport { *paused, now };
            return differs;
        });
        if (changed) emit_snapshot(core);
    }
    if (!displays.empty()) {
        if (auto applied = apply_member_displays(core, id, displays); !applied)
            VELMORA_DEBUG(log_targets::core, "displays of {} kept unsaved: {}", id, applied.error());
    }
}

Result<bool> apply_member_displays(
    AppCore& core, std::string_view id, std::vector<model::DisplayInfo> displays)
{
    if (displays.empty()) return false;
    // Offsets and positions come from the member unchecked; the cell rules work in 64 bits.
    Result<bool> outcome = core.modify_persisted([&](model::PersistedState& state) -> Result<bool> {
        if (!is_listed_member(state, id)) return false;
        auto layout = state.group->state.layout;
        if (!update_node_displays(layout, id, std::move(displays))) return false;
        // No revision and no broadcast: each computer keeps what it last heard from each member.
        // Memory changes only with the file, so the next report retries a failed save.
        model::PersistedState next = state;
        next.group->state.layout = std::move(layout);
        if (auto saved = core.store->save(core.state_path, next); !saved)
            return fail(std::move(saved.error()));
        state = std::move(next);
        return true;
    });
    if (outcome && *outcome) emit_snapshot(core);
    return outcome;
}

bool is_lan_reachable(AppCore& core, std::string_view id)
{
    const auto limits = lan_table_limits(core.config);
    const Instant now = now_of(core);
    return core.lan_peers.with_read(
        [&](const TextMap<LanPeer>& table) { return is_reachable_in(table, id, now, limits); });
}

std::optional<LanPeer> member_lan_peer(AppCore& core, std::string_view id)
{
    auto member = trusted_member(core, id);
    if (!member) return std::nullopt;
    auto peer = lan_peer_details(core, id);
    if (!peer) return std::nullopt;
    // The handshake must use the group's key, whatever was advertised.
    peer->public_key = member->publicKey;
    peer->alternate_address.reset();
    return peer;
}

std::optional<LanAddress> member_lan_address(AppCore& core, std::string_view id)
{
    const bool trusted = core.persisted.with(
        [&](const model::PersistedState& state) { return find_trusted_member(state, id) != nullptr; });
    if (!trusted) return std::nullopt;
    return core.lan_peers.with_read([&](const TextMap<LanPeer>& table) -> std::optional<LanAddress> {
        auto found = table.find(id);
        if (found == table.end()) return std::nullopt;
        return found->second.address;
    });
}

std::vector<LanPeer> member_lan_candidates(AppCore& core, std::string_view id)
{
    std::vector<LanPeer> candidates;
    auto member = trusted_member(core, id);
    if (!member) return candidates;
    auto peer = lan_peer_details(core, id);
    if (!peer) return candidates;
    peer->public_key = member->publicKey;
    auto alternate = std::exchange(peer->alternate_address, std::nullopt);
    candidates.push_back(*peer);
    if (alternate && *alternate != peer->address) {
        peer->address = *alternate;
        candidates.push_back(std::move(*peer));
    }
    return candidates;
}

model::ConnectionPath connection_path_to(AppCore& core, std::string_view id)
{
    bool member = core.persisted.with(
        [&](const model::PersistedState& state) { return is_listed_member(state, id); });
    if (!member) return model::ConnectionPath::Offline;
    if (is_lan_reachable(core, id)) return model::ConnectionPath::Lan;
    bool on_relay = core.relay->presence.with_read(
        [&](const std::map<std::string, std::string>& present) { return present.contains(std::string(id)); });
    return on_relay ? model::ConnectionPath::Relay : model::ConnectionPath::Offline;
}

void show_member_connection_pulse(AppCore& core, std::string_view id, std::string_view name)
{
    std::optional<model::ScreenEdge> direction = core.persisted.with([&](const model::PersistedState& state) {
        std::optional<model::ScreenEdge> edge;
        if (is_listed_member(state, id))
            edge = direction_between_nodes(state.group->state.layout, state.device.identity.id, id);
        return edge;
    });
    if (!direction) return;
    core.ports.shell->request_connection_pulse({ std::string(id), std::string(name), *direction });
}

void sync_group_to_member(AppCore& core, std::string_view id)
{
    struct Facts {
        bool member = false;
        bool own = false;
    };
    Facts facts = core.persisted.with([&](const model::PersistedState& state) {
        return Facts { is_listed_member(state, id), state.device.identity.id == id };
    });
    if (facts.own || !facts.member) return;
    if (!pass_sync_cooldown(core, id)) return;
    auto package = group_package(core);
    if (!package) return;
    protocol::GroupSyncMessage message { std::move(*package), device_identity(core), core.tcp_port,
        core.udp_port };
    core.tasks.spawn(run_anti_entropy_sync(core, std::string(id), std::move(message)), "anti-entropy sync");
}

async::Task<void> forget_member_runtime(AppCore& core, std::string id)
{
    core.raise_membership_signal();
    // The slot's handle goes outside the guard: a running send keeps its own.
    std::shared_ptr<RealtimeStreamSlot> slot;
    core.realtime_slots.with([&](TextMap<std::shared_ptr<RealtimeStreamSlot>>& slots) {
        if (auto found = slots.find(id); found != slots.end()) {
            slot = std::move(found->second);
            slots.erase(found);
        }
    });
    slot.reset();
    core.peer_pause_reports.with_write([&](TextMap<PauseReport>& reports) { reports.erase(id); });
    core.runtime.with_write([&](RuntimeState& state) {
        std::erase_if(
            state.active_routes, [&](const auto& entry) { return entry.second.targetDeviceId == id; });
    });
    const bool in_lease = core.runtime.with_read([&](const RuntimeState& state) {
        return state.video_lease
            && (state.video_lease->viewerDeviceId == id || state.video_lease->targetDeviceId == id);
    });
    if (in_lease) {
        std::string reason(lease_end_member_removed);
        co_await end_video_lease(core, std::move(reason));
    }
    core.ports.network->refresh_discovery();
    co_return;
}

void record_lan_upgrade_failure(AppCore& core, std::string_view id)
{
    const Instant now = now_of(core);
    const auto series = backoff_series(core.config);
    core.lan_upgrade_backoff.with(
        [&](TextMap<LanUpgradeBackoff>& table) { record_backoff_failure(table, id, now, series); });
}

bool lan_upgrade_backoff_active(AppCore& core, std::string_view id)
{
    const Instant now = now_of(core);
    return core.lan_upgrade_backoff.with(
        [&](const TextMap<LanUpgradeBackoff>& table) { return backoff_active(table, id, now); });
}

bool take_lan_upgrade_failures(AppCore& core, std::string_view id)
{
    return core.lan_upgrade_backoff.with([&](TextMap<LanUpgradeBackoff>& table) {
        auto found = table.find(id);
        if (found == table.end()) return false;
        bool failed = found->second.failures > 0;
        table.erase(found);
        return failed;
    });
}

void clear_lan_upgrade_backoff(AppCore& core, std::string_view id)
{
    core.lan_upgrade_backoff.with([&](TextMap<LanUpgradeBackoff>& table) {
        if (auto found = table.find(id); found != table.end()) table.erase(found);
    });
}

std::size_t prune_lan_peers_once(AppCore& core)
{
    const auto limits = lan_table_limits(core.config);
    const Instant now = now_of(core);
    std::size_t removed = core.lan_peers.with_write(
        [&](TextMap<LanPeer>& table) { return prune_stale_lan_peers(table, now, limits); });
    emit_snapshot(core);
    return removed;
}

void run_peer_prune(std::weak_ptr<AppCore> handle)
{
    for (;;) {
        std::chrono::steady_clock::duration interval;
        {
            auto core = handle.lock();
            if (!core || core->is_exiting()) return;
            interval = core->config.lan_prune_interval;
        }
        // The wait holds no strong handle; the core joins this thread before its flag goes.
        const async::StopFlag* stop = nullptr;
        if (auto core = handle.lock()) stop = &core->exit_requested;
        if (!stop || stop->wait_for(interval)) return;
        auto core = handle.lock();
        if (!core || core->is_exiting()) return;
        prune_lan_peers_once(*core);
    }
}

Result<void> start_peer_prune(const std::shared_ptr<AppCore>& core)
{
    return core->start_thread(
        "peer-prune", [handle = std::weak_ptr<AppCore>(core)] { run_peer_prune(handle); });
}

} // namespace velmora::core
