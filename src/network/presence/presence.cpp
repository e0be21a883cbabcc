#include "network/presence/presence.hpp"

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "network/presence/heartbeat_path.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <set>
#include <utility>

namespace velmora::network {

namespace {

using TickClock = async::TimerClock;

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

// Tasks that keep their presence alive, for work it does not wait for.
async::Task<void> detached_relay_heartbeat(std::shared_ptr<Presence> presence, std::string member_id)
{
    co_await presence->relay_heartbeat(std::move(member_id));
}

async::Task<void> detached_departure_check(std::shared_ptr<Presence> presence, std::string member_id)
{
    co_await presence->departure_check(std::move(member_id));
}

} // namespace

std::shared_ptr<Presence> Presence::create(PresenceServices services)
{
    return std::shared_ptr<Presence>(new Presence(std::move(services)));
}

Presence::Presence(PresenceServices services)
    : m_services(std::move(services))
    , m_last_sweep_at(TickClock::now())
{
}

void Presence::record_heartbeat_reply(std::string_view id, const HeartbeatReply& reply)
{
    m_services.core->record_member_word(id, reply.sharing_paused, reply.displays);
}

void Presence::record_missed_lan_presence(std::string_view id)
{
    core::HeartbeatView& core = *m_services.core;
    if (core.record_lost_contact(id) == core::LostContact::AfterLapse) return;
    core.record_lan_failure(id);
    if (!core.internet_fallback()) return;
    if (core.on_relay(id)) m_services.links->close_lan_link(std::string(id));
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

async::Task<void> Presence::lan_pass()
{
    core::HeartbeatView& core = *m_services.core;
    const PresenceConfig& config = m_services.config;
    std::vector<core::LanPeer> peers = core.lan_peers();
    if (peers.empty()) co_return;

    std::vector<model::DisplayInfo> displays = core.own_displays();
    core.refresh_own_displays(displays);
    const bool paused = core.sharing_paused();
    LanHeartbeatPath lan(m_services.probe, core.static_key(), OwnPresence { std::move(displays), paused },
        config.probe_timeout);

    // Members first; computers outside the group take turns, a bounded share each pass, so a
    // crowd of forged sightings can neither use up descriptors nor delay the members' probes.
    std::vector<async::Task<LanAnswer>> queued;
    std::vector<core::LanPeer> nearby;
    for (auto& peer : peers) {
        if (core.is_listed_member(peer.id)) {
            // Nothing for a member that is not trusted; a second probe at its candidate address.
            for (auto& candidate : core.member_lan_candidates(peer.id)) {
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
            if (core.record_lan_answer(id, answer.peer.address, answer.result->latency_ms))
                record_heartbeat_reply(id, *answer.result);
        } else if (answer.result) {
            core.refresh_probe_latency(id, answer.result->latency_ms);
        }
    }
    for (const auto& id : failed_members)
        if (!reached_members.contains(id)) record_missed_lan_presence(id);
    core.emit_snapshot();
}

void Presence::relay_tick()
{
    core::HeartbeatView& core = *m_services.core;
    if (!core.relay_connected()) {
        m_last_sent.reset();
        return;
    }
    SentState current { core.own_displays(), core.sharing_paused() };
    const auto now = TickClock::now();
    const bool due = !m_last_sent || !model::display_lists_equal(m_last_sent->displays, current.displays)
        || m_last_sent->paused != current.paused
        || std::chrono::duration_cast<std::chrono::seconds>(now - m_last_sweep_at)
            >= m_services.config.relay_sweep_after;
    if (!due) return;
    m_last_sent = std::move(current);
    m_last_sweep_at = now;
    for (auto& id : core.relay_online())
        core.spawn(detached_relay_heartbeat(shared_from_this(), std::move(id)), "relay heartbeat");
}

async::Task<void> Presence::run_lan(std::shared_ptr<Presence> presence)
{
    core::HeartbeatView& core = *presence->m_services.core;
    const auto interval
        = std::chrono::duration_cast<TickClock::duration>(presence->m_services.config.lan_interval);
    TickClock::time_point next_tick = TickClock::now();
    for (;;) {
        bool ticked = TickClock::now() >= next_tick;
        if (!ticked) ticked = !co_await core.network_changed_before(next_tick);
        if (ticked) next_tick = next_on_grid(next_tick, interval);
        if (core.exiting()) co_return;
        co_await presence->lan_pass();
    }
}

async::Task<void> Presence::run_relay(std::shared_ptr<Presence> presence)
{
    const auto tick = std::chrono::duration_cast<TickClock::duration>(presence->m_services.config.relay_tick);
    TickClock::time_point next_tick = TickClock::now();
    presence->m_last_sweep_at = next_tick;
    for (;;) {
        if (TickClock::now() < next_tick) co_await async::sleep_until(next_tick);
        next_tick = next_on_grid(next_tick, tick);
        if (presence->m_services.core->exiting()) co_return;
        presence->relay_tick();
    }
}

async::Task<void> Presence::relay_heartbeat(std::string member_id)
{
    if (!m_services.links->relay_allowed_for_control()) co_return;
    if (!m_services.core->on_relay(member_id)) co_return;
    core::LanPeer target;
    target.id = member_id;
    RelayHeartbeatPath relay(m_services.links, m_services.core, m_services.config.relay_heartbeat_timeout);
    auto reply = co_await relay.beat(std::move(target), Disclosure::OwnState);
    if (!reply) {
        VELMORA_DEBUG(log_targets::relay, "relay heartbeat to {} failed: {}", member_id, reply.error());
        co_return;
    }
    record_heartbeat_reply(member_id, *reply);
}

void Presence::greet_relay_peer(std::string member_id)
{
    m_services.core->spawn(
        detached_relay_heartbeat(shared_from_this(), std::move(member_id)), "relay greeting");
}

void Presence::check_member_departure(std::string member_id)
{
    if (!m_departures.begin(member_id)) return;
    if (!m_services.core->spawn(detached_departure_check(shared_from_this(), member_id), "departure check"))
        m_departures.end(member_id);
}

} // namespace velmora::network
