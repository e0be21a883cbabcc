#include "discovery/lan_presence.hpp"

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <set>

namespace velmora::discovery {

namespace {

bool is_listed_member(core::AppCore& core, std::string_view id)
{
    return core.group().with([&](const model::PersistedState& state) {
        if (!state.group) return false;
        const auto& members = state.group->state.members;
        return std::any_of(members.begin(), members.end(),
            [&](const model::GroupMember& member) { return member.id == id; });
    });
}

std::vector<core::LanPeer> copy_lan_peers(core::AppCore& core)
{
    return core.lan_peers().entries();
}

void refresh_own_displays(core::AppCore& core, std::vector<model::DisplayInfo> displays)
{
    const std::string own_id = core::device_identity(core).id;
    if (auto applied = core::apply_member_displays(core, own_id, std::move(displays)); !applied)
        VELMORA_DEBUG(
            log_targets::discovery, "could not refresh local display topology: {}", applied.error());
}

} // namespace

async::Task<ProbeOutcome> probe_member_task(core::LanPeer peer, core::AppCore::StaticKey key,
    std::vector<model::DisplayInfo> displays, bool sharing_paused, LanPresenceServices services)
{
    auto result = co_await run_heartbeat_probe(
        peer, *key, std::move(displays), sharing_paused, services.links, services.config.probe_timeout);
    co_return ProbeOutcome { std::move(peer), true, std::move(result) };
}

async::Task<ProbeOutcome> probe_nearby_task(
    core::LanPeer peer, core::AppCore::StaticKey key, LanPresenceServices services)
{
    auto result = co_await run_heartbeat_probe(
        peer, *key, {}, std::nullopt, services.links, services.config.probe_timeout);
    co_return ProbeOutcome { std::move(peer), false, std::move(result) };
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

async::Task<void> run_presence_pass(std::shared_ptr<core::AppCore> core, const LanPresenceServices& services)
{
    std::string cursor;
    co_await run_presence_pass(std::move(core), services, cursor);
}

async::Task<void> run_presence_pass(
    std::shared_ptr<core::AppCore> core, const LanPresenceServices& services, std::string& nearby_cursor)
{
    std::vector<core::LanPeer> peers = copy_lan_peers(*core);
    if (peers.empty()) co_return;

    const std::vector<model::DisplayInfo> displays = core->ports().input->list_local_displays();
    refresh_own_displays(*core, displays);
    const bool paused = core::effective_settings(*core).sharingPaused;
    const core::AppCore::StaticKey key = core->group().static_key();

    // Members first; computers outside the group take turns, a bounded share each pass, so a
    // crowd of forged sightings can neither use up descriptors nor delay the members' probes.
    std::vector<async::Task<ProbeOutcome>> queued;
    std::vector<core::LanPeer> nearby;
    for (auto& peer : peers) {
        if (is_listed_member(*core, peer.id)) {
            // Nothing for a member that is not trusted; a second probe at its candidate address.
            for (auto& candidate : core::member_lan_candidates(*core, peer.id))
                queued.push_back(probe_member_task(std::move(candidate), key, displays, paused, services));
        } else {
            nearby.push_back(std::move(peer));
        }
    }
    for (auto& peer :
        nearby_in_turn(std::move(nearby), services.config.nearby_probes_per_pass, nearby_cursor))
        queued.push_back(probe_nearby_task(std::move(peer), key, services));

    async::JoinSet<ProbeOutcome> probes(co_await boost::asio::this_coro::executor);
    const std::size_t parallel = std::max<std::size_t>(services.config.max_parallel_probes, 1);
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
        ProbeOutcome& outcome = finished->value();
        const std::string& id = outcome.peer.id;
        if (outcome.is_member) {
            if (!outcome.result) {
                failed_members.insert(id);
                continue;
            }
            reached_members.insert(id);
            if (core::record_lan_peer_address(*core, id, outcome.peer.address, outcome.result->latency_ms))
                core::record_peer_ping(*core, id, outcome.result->sharing_paused, outcome.result->displays);
        } else if (outcome.result) {
            core->lan_peers().refresh_probe_latency(id, outcome.result->latency_ms);
        }
    }
    for (const auto& id : failed_members)
        if (!reached_members.contains(id)) core::handle_failed_lan_probe(*core, id);
    core::emit_snapshot(*core);
}

async::Task<void> run_presence_loop(std::shared_ptr<core::AppCore> core, LanPresenceServices services)
{
    using Clock = async::TimerClock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(services.config.lan_interval);
    Clock::time_point next_tick = Clock::now();
    std::string nearby_cursor;
    for (;;) {
        const auto now = Clock::now();
        bool ticked = now >= next_tick;
        if (!ticked)
            ticked = !co_await async::with_deadline(core->lifecycle().network_changed().wait(), next_tick);
        if (ticked) {
            // Ticks missed during a long pass are dropped; the grid of the first tick stays.
            const auto late = Clock::now() - next_tick;
            next_tick += interval * (late / interval + 1);
        }
        if (core->is_exiting()) co_return;
        co_await run_presence_pass(core, services, nearby_cursor);
    }
}

CoreTaskFactory lan_presence_loop(LanPresenceServices services)
{
    return [services = std::move(services)](
               std::shared_ptr<core::AppCore> core) { return run_presence_loop(std::move(core), services); };
}

} // namespace velmora::discovery
