#include "network/relay_presence.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "network/member_links.hpp"

#include <utility>

namespace velmora::network {

namespace {

bool relay_connected(core::AppCore& core)
{
    return core.relay().status.with_read(
        [](const core::RelayStatusState& state) { return state.status == model::RelayStatus::Connected; });
}

struct SentState {
    std::vector<model::DisplayInfo> displays;
    bool paused = false;
};

bool sweep_due(const std::optional<SentState>& last_sent, const SentState& now_state,
    std::chrono::nanoseconds since_sweep, std::chrono::seconds sweep_after)
{
    if (!last_sent) return true;
    if (last_sent->displays.size() != now_state.displays.size()
        || !model::display_lists_equal(last_sent->displays, now_state.displays))
        return true;
    if (last_sent->paused != now_state.paused) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(since_sweep) >= sweep_after;
}

} // namespace

async::Task<Result<discovery::HeartbeatReply>> heartbeat_over_relay(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target)
{
    auto link = co_await open_relay_member_link(core, context, std::move(target), LinkPurpose::Control);
    if (!link) co_return fail(std::move(link.error()));
    auto displays = core->ports().input->list_local_displays();
    const bool paused = core::effective_settings(*core).sharingPaused;
    co_return co_await discovery::exchange_heartbeat(*link, std::move(displays), paused);
}

async::Task<void> relay_heartbeat_task(
    std::string device_id, std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
{
    if (!relay_allowed_for(*core, LinkPurpose::Control)) co_return;
    if (!is_relay_peer_online(core->relay(), device_id)) co_return;
    auto answered = co_await async::with_timeout(
        heartbeat_over_relay(core, context, device_id), context->config.presence.relay_heartbeat_timeout);
    Result<discovery::HeartbeatReply> reply = answered
        ? std::move(*answered)
        : Result<discovery::HeartbeatReply>(fail(ErrorKind::TimedOut, "relay heartbeat timed out"));
    if (!reply) {
        VELMORA_DEBUG(log_targets::relay, "relay heartbeat to {} failed: {}", device_id, reply.error());
        co_return;
    }
    core::record_peer_ping(*core, device_id, reply->sharing_paused, reply->displays);
}

async::Task<void> run_relay_presence_loop(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
{
    using Clock = async::TimerClock;
    const auto& config = context->config.presence;
    const auto tick = std::chrono::duration_cast<Clock::duration>(config.relay_tick);
    Clock::time_point next_tick = Clock::now();
    Clock::time_point last_sweep_at = next_tick;
    std::optional<SentState> last_sent;
    for (;;) {
        if (Clock::now() < next_tick) co_await async::sleep_until(next_tick);
        // Ticks missed while a cycle ran are skipped, not made up.
        next_tick += tick * ((Clock::now() - next_tick) / tick + 1);
        if (core->is_exiting()) co_return;
        if (!relay_connected(*core)) {
            last_sent.reset();
            continue;
        }
        SentState current { core->ports().input->list_local_displays(),
            core::effective_settings(*core).sharingPaused };
        const auto now = Clock::now();
        if (!sweep_due(last_sent, current, now - last_sweep_at, config.relay_sweep_after)) continue;
        last_sent = std::move(current);
        last_sweep_at = now;
        for (auto& id : relay_online_peers(core->relay()))
            core->tasks().spawn(relay_heartbeat_task(std::move(id), core, context), "relay heartbeat");
    }
}

} // namespace velmora::network
