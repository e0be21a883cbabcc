#include "network/fan_out.hpp"

#include "base/async/join_set.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "network/member_links.hpp"

#include <boost/asio/this_coro.hpp>

namespace velmora::network {

async::Task<MemberSendOutcome> fan_out_member_task(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string member_id, protocol::WireMessage message)
{
    auto sent = co_await send_to_member(std::move(core), std::move(context), member_id, std::move(message));
    co_return MemberSendOutcome { std::move(member_id), std::move(sent) };
}

async::Task<void> fan_out_message(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, protocol::WireMessage message)
{
    const std::vector<std::string> targets = core::other_member_ids(*core);
    if (targets.empty()) co_return;
    // Destroyed with this frame: a dropped wait cancels what still runs.
    async::JoinSet<MemberSendOutcome> sends(co_await boost::asio::this_coro::executor);
    for (const auto& target : targets)
        sends.spawn(fan_out_member_task(core, context, target, message));
    while (auto outcome = co_await sends.next()) {
        // A task that ended abnormally carries no member; it is dropped without a trace.
        if (outcome->failed()) continue;
        const MemberSendOutcome& send = outcome->value();
        if (!send.result)
            VELMORA_DEBUG(
                log_targets::network, "could not reach {}: {}", send.member_id, send.result.error());
    }
}

async::Task<void> broadcast_group(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::optional<protocol::GroupPackage> package)
{
    if (!package) package = core::group_package(*core);
    if (!package) co_return;
    protocol::GroupSyncMessage sync { std::move(*package), core::device_identity(*core), core->tcp_port(),
        core->udp_port() };
    co_await fan_out_message(std::move(core), std::move(context), protocol::WireMessage(std::move(sync)));
}

} // namespace velmora::network
