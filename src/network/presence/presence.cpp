#include "network/presence/presence.hpp"

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "network/member_links.hpp"
#include "network/presence/heartbeat_path.hpp"
#include "network/presence/lan_backoff.hpp"
#include "network/presence/presence_records.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <set>
#include <utility>

namespace velmora::network {

namespace {

using TickClock = async::TimerClock;

void refresh_own_displays(core::AppCore& core, std::vector<model::DisplayInfo> displays)
{
    const std::string own_id = core::device_identity(core).id;
    if (auto applied = core::apply_member_displays(core, own_id, std::move(displays)); !applied)
        VELMORA_DEBUG(
            log_targets::discovery, "could not refresh local display topology: {}", applied.error());
}

bool relay_connected(core::AppCore& core)
{
    return core.relay().status.with_read(
        [](const core::RelayStatusState& state) { return state.status == model::RelayStatus::Connected; });
}

enum class Membership { Member, Nearby };

// One LAN heartbeat's answer with the record it went to; the record's address is the endpoint
// tried.
struct LanAnswer {
    core::LanPeer peer;
    Membership membership = Membership::Nearby;
    Result<HeartbeatReply> result;
};

async::Task<LanAnswer> answer_of(
    core::LanPeer peer, Membership membership, async::Task<Result<HeartbeatReply>> heartbeat)
{
    auto result = co_await std::move(heartbeat);
    co_return LanAnswer { std::move(peer), membership, std::move(result) };
}

// Ticks missed while a cycle ran are dropped; the grid of the first tick stays.
TickClock::time_point next_on_grid(TickClock::time_point due, TickClock::duration period)
{
    return due + period * ((TickClock::now() - due) / period + 1);
}

} // namespace

ProbeLinks probe_links(const NetworkContext& context)
{
    return ProbeLinks { context.socket_options, context.config.secure };
}

void record_heartbeat_reply(core::AppCore& core, std::string_view id, const HeartbeatReply& reply)
{
    record_member_pause(core, id, reply.sharing_paused);
    core::record_peer_displays(core, id, reply.displays);
}

std::vector<core::LanPeer> nearby_in_turn(
    std::vector<core::LanPeer> nearby, std::size_t count, std::string& cursor)
{
    if (nearby.size() <= count) return nearby;
    if (count == 0) return {};
    std::sort(nearby.begin(), nearby.end(),
        [](const core::LanPeer& a, const core::LanPeer& b) { return a.id < b.id; });
    auto from = std::upper_bound(nearby.begin(), nearby.end(), cursor,
        [](const std::string& id, const core::LanPeer& peer) { return id < peer.id; });
    std::vector<core::LanPeer> chosen;
    chosen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (from == nearby.end()) from = nearby.begin();
        chosen.push_back(std::move(*from++));
    }
    cursor = chosen.back().id;
    return chosen;
}

Presence::Presence(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
    : m_core(std::move(core))
    , m_context(std::move(context))
    , m_last_sweep_at(TickClock::now())
{
}

async::Task<void> Presence::lan_pass()
{
    core::AppCore& core = *m_core;
    const PresenceConfig& config = m_context->config.presence;
    std::vector<core::LanPeer> peers = core.lan_peers().entries();
    if (peers.empty()) co_return;

    std::vector<model::DisplayInfo> displays = core.ports().input->list_local_displays();
    refresh_own_displays(core, displays);
    const bool paused = core::effective_settings(core).sharingPaused;
    LanHeartbeatPath lan(probe_links(*m_context), core.group().static_key(),
        OwnPresence { std::move(displays), paused }, config.probe_timeout);

    // Members first; computers outside the group take turns, a bounded share each pass, so a
    // crowd of forged sightings can neither use up descriptors nor delay the members' probes.
    std::vector<async::Task<LanAnswer>> queued;
    std::vector<core::LanPeer> nearby;
    for (auto& peer : peers) {
        if (core::is_listed_member(core, peer.id)) {
            // Nothing for a member that is not trusted; a second probe at its candidate address.
            for (auto& candidate : core::member_lan_candidates(core, peer.id)) {
                auto heartbeat = lan.beat(candidate, Disclosure::OwnState);
                queued.push_back(answer_of(std::move(candidate), Membership::Member, std::move(heartbeat)));
            }
        } else {
            nearby.push_back(std::move(peer));
        }
    }
    for (auto& peer : nearby_in_turn(std::move(nearby), config.nearby_probes_per_pass, m_nearby_cursor)) {
        auto heartbeat = lan.beat(peer, Disclosure::Nothing);
        queued.push_back(answer_of(std::move(peer), Membership::Nearby, std::move(heartbeat)));
    }

    async::JoinSet<LanAnswer> probes(co_await boost::asio::this_coro::executor);
    const std::size_t parallel = std::max<std::size_t>(config.max_parallel_probes, 1);
    std::size_t started = 0;
    std::size_t running = 0;
    auto start_more = [&] {
        for (; started < queued.size() && running < parallel; ++started, ++running)
            probes.spawn(std::move(queued[started]));
    };
    start_more();

    std::set<std::string> failed_members;
    std::set<std::string> reached_members;
    while (auto finished = co_await probes.next()) {
        --running;
        start_more();
        if (finished->failed()) continue;
        LanAnswer& answer = finished->value();
        const std::string& id = answer.peer.id;
        if (answer.membership == Membership::Member) {
            if (!answer.result) {
                failed_members.insert(id);
                continue;
            }
            reached_members.insert(id);
            if (core::record_lan_peer_address(core, id, answer.peer.address, answer.result->latency_ms))
                record_heartbeat_reply(core, id, *answer.result);
        } else if (answer.result) {
            core.lan_peers().refresh_probe_latency(id, answer.result->latency_ms);
        }
    }
    for (const auto& id : failed_members)
        if (!reached_members.contains(id)) record_missed_lan_presence(core, id);
    core::emit_snapshot(core);
}

void Presence::relay_tick()
{
    core::AppCore& core = *m_core;
    if (!relay_connected(core)) {
        m_last_sent.reset();
        return;
    }
    SentState current { core.ports().input->list_local_displays(),
        core::effective_settings(core).sharingPaused };
    const auto now = TickClock::now();
    const bool due = !m_last_sent || !model::display_lists_equal(m_last_sent->displays, current.displays)
        || m_last_sent->paused != current.paused
        || std::chrono::duration_cast<std::chrono::seconds>(now - m_last_sweep_at)
            >= m_context->config.presence.relay_sweep_after;
    if (!due) return;
    m_last_sent = std::move(current);
    m_last_sweep_at = now;
    for (auto& id : relay_online_peers(core.relay()))
        core.tasks().spawn(relay_heartbeat_task(std::move(id), m_core, m_context), "relay heartbeat");
}

async::Task<void> Presence::run_lan(std::shared_ptr<Presence> presence)
{
    core::AppCore& core = *presence->m_core;
    const auto interval
        = std::chrono::duration_cast<TickClock::duration>(presence->m_context->config.presence.lan_interval);
    TickClock::time_point next_tick = TickClock::now();
    for (;;) {
        bool ticked = TickClock::now() >= next_tick;
        if (!ticked)
            ticked = !co_await async::with_deadline(core.lifecycle().network_changed().wait(), next_tick);
        if (ticked) next_tick = next_on_grid(next_tick, interval);
        if (core.is_exiting()) co_return;
        co_await presence->lan_pass();
    }
}

async::Task<void> Presence::run_relay(std::shared_ptr<Presence> presence)
{
    const auto tick
        = std::chrono::duration_cast<TickClock::duration>(presence->m_context->config.presence.relay_tick);
    TickClock::time_point next_tick = TickClock::now();
    presence->m_last_sweep_at = next_tick;
    for (;;) {
        if (TickClock::now() < next_tick) co_await async::sleep_until(next_tick);
        next_tick = next_on_grid(next_tick, tick);
        if (presence->m_core->is_exiting()) co_return;
        presence->relay_tick();
    }
}

async::Task<void> relay_heartbeat_task(
    std::string device_id, std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
{
    if (!relay_allowed_for(*core, LinkPurpose::Control)) co_return;
    if (!core->presence().on_relay(device_id)) co_return;
    core::LanPeer target;
    target.id = device_id;
    RelayHeartbeatPath relay(core, std::move(context));
    auto reply = co_await relay.beat(std::move(target), Disclosure::OwnState);
    if (!reply) {
        VELMORA_DEBUG(log_targets::relay, "relay heartbeat to {} failed: {}", device_id, reply.error());
        co_return;
    }
    record_heartbeat_reply(*core, device_id, *reply);
}

} // namespace velmora::network
