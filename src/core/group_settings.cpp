#include "core/group_settings.hpp"

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/lease_end.hpp"
#include "core/received_group.hpp"
#include "core/snapshot.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <limits>

namespace velmora::core {
namespace {

std::uint64_t saturating_add(std::uint64_t value, std::uint64_t step)
{
    return value > std::numeric_limits<std::uint64_t>::max() - step
        ? std::numeric_limits<std::uint64_t>::max()
        : value + step;
}

async::Task<void> end_lease_if_video_ended(AppCore& core, bool old_video, bool new_video)
{
    if (!old_video || new_video) co_return;
    co_await end_lease_over_internet(core);
}

async::Task<void> bounded_group_broadcast(AppCore& core)
{
    if (!group_package(core)) co_return;
    const bool finished = co_await async::with_timeout(
        core.ports().network->broadcast_group(std::nullopt), core.config().group_settings_broadcast_bound);
    if (!finished)
        VELMORA_DEBUG(log_targets::core, "group setting broadcast did not finish within the relay hold");
}

} // namespace

Result<PolicyFlags> patched_policy_flags(PolicyFlags old_flags, const model::GroupSettingsPatch& patch)
{
    const bool fallback = patch.internetFallbackEnabled.value_or(old_flags.fallback);
    if (!fallback && patch.internetVideoEnabled == true) return fail(video_needs_fallback_text);
    return PolicyFlags { fallback, fallback && patch.internetVideoEnabled.value_or(old_flags.video) };
}

std::uint64_t next_policy_time(
    const std::optional<model::GroupInternetPolicy>& old_policy, std::uint64_t now_ms)
{
    if (!old_policy) return now_ms;
    const std::uint64_t capped
        = std::min(saturating_add(now_ms, policy_clock_slack_ms), old_policy->updatedAtMs);
    return std::max(now_ms, saturating_add(capped, 1));
}

void clear_relay_hold(AppCore& core, Instant deadline)
{
    core.relay_hold().release(deadline);
}

async::Task<void> broadcast_group_settings(AppCore& core, bool old_video, bool new_video)
{
    async::JoinSet<void> branches(co_await boost::asio::this_coro::executor);
    branches.spawn(end_lease_if_video_ended(core, old_video, new_video));
    branches.spawn(bounded_group_broadcast(core));
    for (auto& outcome : co_await branches.join_all())
        if (outcome.failed()) std::rethrow_exception(outcome.exception());
}

} // namespace velmora::core
