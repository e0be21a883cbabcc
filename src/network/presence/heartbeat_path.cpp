#include "network/presence/heartbeat_path.hpp"

#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "network/member_links.hpp"

#include <utility>

namespace velmora::network {

namespace {

async::Task<Result<HeartbeatReply>> heartbeat_over_relay(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target)
{
    auto link = co_await open_relay_member_link(core, context, std::move(target), LinkPurpose::Control);
    if (!link) co_return fail(std::move(link.error()));
    auto displays = core->ports().input->list_local_displays();
    const bool paused = core::effective_settings(*core).sharingPaused;
    co_return co_await exchange_heartbeat(*link, std::move(displays), paused);
}

async::Task<Result<HeartbeatReply>> bounded_heartbeat_over_relay(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context, std::string target)
{
    const auto timeout = context->config.presence.relay_heartbeat_timeout;
    auto answered = co_await async::with_timeout(
        heartbeat_over_relay(std::move(core), std::move(context), std::move(target)), timeout);
    if (!answered) co_return fail(ErrorKind::TimedOut, relay_heartbeat_timed_out_text);
    co_return std::move(*answered);
}

} // namespace

LanHeartbeatPath::LanHeartbeatPath(
    ProbeLinks links, core::AppCore::StaticKey key, OwnPresence own, std::chrono::milliseconds timeout)
    : m_links(std::move(links))
    , m_key(std::move(key))
    , m_own(std::move(own))
    , m_timeout(timeout)
{
}

async::Task<Result<HeartbeatReply>> LanHeartbeatPath::beat(core::LanPeer target, Disclosure disclosure)
{
    if (disclosure == Disclosure::Nothing)
        return run_heartbeat_probe(std::move(target), *m_key, {}, std::nullopt, m_links, m_timeout);
    return run_heartbeat_probe(
        std::move(target), *m_key, m_own.displays, m_own.sharing_paused, m_links, m_timeout);
}

RelayHeartbeatPath::RelayHeartbeatPath(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
    : m_core(std::move(core))
    , m_context(std::move(context))
{
}

async::Task<Result<HeartbeatReply>> RelayHeartbeatPath::beat(core::LanPeer target, Disclosure)
{
    return bounded_heartbeat_over_relay(m_core, m_context, std::move(target.id));
}

} // namespace velmora::network
