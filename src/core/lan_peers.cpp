#include "core/lan_peers.hpp"

#include "base/async/guard_check.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/layout_direction.hpp"
#include "core/layout_placement.hpp"
#include "core/lease_end.hpp"
#include "core/presence/member_state_rule.hpp"
#include "core/snapshot.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"

#include <algorithm>

namespace velmora::core {

namespace {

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
    auto sent = co_await core.ports().network->send_to_member(id, std::move(message));
    if (sent) co_return;
    VELMORA_DEBUG(log_targets::core, "group sync to {} failed: {}", id, sent.error());
    // The next contact tries again at once.
    core.sync_cooldown().reset(id);
}

} // namespace

namespace {

std::vector<std::string> listed_member_ids(AppCore& core)
{
    std::vector<std::string> ids;
    core.group().with([&](const model::PersistedState& state) {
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
    core.group().with([&](const model::PersistedState& state) {
        context.own_id = state.device.identity.id;
        if (state.group)
            for (const auto& member : state.group->state.members)
                context.member_ids.push_back(member.id);
    });
    if (sighting.id == context.own_id) return;
    context.trusted = trusted_member(core, sighting.id);
    const std::string id = sighting.id;
    const std::string name = sighting.name;
    SightingOutcome outcome = core.lan_peers().merge_sighting(std::move(sighting), context);
    if (outcome == SightingOutcome::Dropped) return;
    if (outcome == SightingOutcome::NewlyVisible) show_member_connection_pulse(core, id, name);
    emit_snapshot(core);
}

void record_join_requester_peer(AppCore& core, LanPeer record)
{
    if (record.id == device_identity(core).id) return;
    const std::string id = record.id;
    const auto member_ids = listed_member_ids(core);
    bool was_reachable = core.lan_peers().merge_join_requester(std::move(record), member_ids);
    // Proven on the LAN: nothing held against the address counts any more.
    (void)core.presence().renew_lan_contact(id);
    if (!was_reachable) greet_member_again(core, id);
    emit_snapshot(core);
}

void record_channel_peer(
    AppCore& core, std::span<const std::uint8_t> static_key, const boost::asio::ip::address& ip)
{
    const std::string id = model::device_id_from_public_key(static_key);
    if (!core.lan_peers().channel_refresh_due(id, ip)) return;
    auto member = trusted_member(core, id);
    if (!member || member->publicKey != base64url_encode(static_key)) return;
    ChannelOutcome outcome = core.lan_peers().merge_channel_contact(id, ip);
    if (outcome == ChannelOutcome::ContactRenewed) greet_member_again(core, id);
}

bool record_lan_peer_address(
    AppCore& core, std::string_view id, const LanAddress& address, std::uint32_t latency_ms)
{
    const Contact contact = core.lan_peers().record_contact(id, address, latency_ms);
    if (contact == Contact::Unknown) return false;
    const bool missed_contact = core.presence().renew_lan_contact(id);
    if (contact == Contact::Regained) {
        greet_member_again(core, id);
    } else if (missed_contact) {
        // A member that missed a probe or a send may have missed a group update too, also when
        // it came back before its contact lapsed: it gets the group now, once per lapse.
        core.sync_cooldown().reset(id);
        sync_group_to_member(core, id);
    }
    return true;
}

void expire_lan_contacts(AppCore& core)
{
    core.lan_peers().expire_contacts();
    emit_snapshot(core);
}

bool is_listed_member(AppCore& core, std::string_view id)
{
    return core.group().with([&](const model::PersistedState& state) { return is_listed_member(state, id); });
}

void record_peer_displays(AppCore& core, std::string_view id, const std::vector<model::DisplayInfo>& displays)
{
    if (displays.empty() || !is_listed_member(core, id)) return;
    if (auto applied = apply_member_displays(core, id, displays); !applied)
        VELMORA_DEBUG(log_targets::core, "displays of {} kept unsaved: {}", id, applied.error());
}

void record_member_pause(AppCore& core, std::string_view id, std::optional<bool> paused)
{
    if (!paused || !is_listed_member(core, id)) return;
    if (core.presence().record_pause_report(id, *paused)) emit_snapshot(core);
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
        if (auto saved = core.group().save(next); !saved) return fail(std::move(saved.error()));
        state = std::move(next);
        return true;
    });
    if (outcome && *outcome) emit_snapshot(core);
    return outcome;
}

std::optional<LanPeer> member_lan_peer(AppCore& core, std::string_view id)
{
    auto member = trusted_member(core, id);
    if (!member) return std::nullopt;
    auto peer = core.lan_peers().find(id);
    if (!peer) return std::nullopt;
    // The handshake must use the group's key, whatever was advertised.
    peer->public_key = member->publicKey;
    peer->alternate_address.reset();
    return peer;
}

std::optional<LanAddress> member_lan_address(AppCore& core, std::string_view id)
{
    // Read on every real-time send: the published view holds the trust judged at the change.
    const auto view = core.group().routing_view();
    const RoutingMember* member = find_routing_member(*view, id);
    if (member == nullptr || !member->trusted) return std::nullopt;
    return core.lan_peers().address_of(id);
}

std::vector<LanPeer> member_lan_candidates(AppCore& core, std::string_view id)
{
    std::vector<LanPeer> candidates;
    auto member = trusted_member(core, id);
    if (!member) return candidates;
    auto peer = core.lan_peers().find(id);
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
    return connection_path_of(core.presence().member_state(id).reach);
}

void show_member_connection_pulse(AppCore& core, std::string_view id, std::string_view name)
{
    std::optional<model::ScreenEdge> direction = core.group().with([&](const model::PersistedState& state) {
        std::optional<model::ScreenEdge> edge;
        if (is_listed_member(state, id))
            edge = direction_between_nodes(state.group->state.layout, state.device.identity.id, id);
        return edge;
    });
    if (!direction) return;
    core.ports().shell->request_connection_pulse({ std::string(id), std::string(name), *direction });
}

void sync_group_to_member(AppCore& core, std::string_view id)
{
    struct Facts {
        bool member = false;
        bool own = false;
    };
    Facts facts = core.group().with([&](const model::PersistedState& state) {
        return Facts { is_listed_member(state, id), state.device.identity.id == id };
    });
    if (facts.own || !facts.member) return;
    if (!core.sync_cooldown().pass(id)) return;
    auto package = group_package(core);
    if (!package) return;
    protocol::GroupSyncMessage message { std::move(*package), device_identity(core), core.tcp_port(),
        core.udp_port() };
    core.tasks().spawn(run_anti_entropy_sync(core, std::string(id), std::move(message)), "anti-entropy sync");
}

async::Task<void> forget_member_runtime(AppCore& core, std::string id)
{
    core.raise_membership_signal();
    core.presence().forget_member(id);
    if (const auto& listener = core.services().membership) listener->forget_member(id);
    if (core.leases().forget_member(id)) {
        std::string reason(lease_end_member_removed);
        co_await end_video_lease(core, std::move(reason));
    }
    core.ports().network->refresh_discovery();
    co_return;
}

std::size_t prune_lan_peers_once(AppCore& core)
{
    std::size_t removed = core.lan_peers().prune_stale();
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
            interval = core->config().lan_prune_interval;
        }
        // The wait holds no strong handle; the core joins this thread before its flag goes.
        const async::StopFlag* stop = nullptr;
        if (auto core = handle.lock()) stop = &core->lifecycle().exit_requested();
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
