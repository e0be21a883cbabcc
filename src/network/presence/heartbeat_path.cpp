#include "network/presence/heartbeat_path.hpp"

#include "base/async/timeout.hpp"

#include <utility>

namespace velmora::network {

namespace {

async::Task<Result<HeartbeatReply>> heartbeat_over_relay(
    std::shared_ptr<PresenceLinks> links, std::shared_ptr<const core::HeartbeatView> core, std::string target)
{
    auto link = co_await links->open_relay_control_link(std::move(target));
    if (!link) co_return fail(std::move(link.error()));
    auto displays = core->own_displays();
    const bool paused = core->sharing_paused();
    co_return co_await exchange_heartbeat(*link, std::move(displays), paused);
}

async::Task<Result<HeartbeatReply>> bounded_heartbeat_over_relay(std::shared_ptr<PresenceLinks> links,
    std::shared_ptr<const core::HeartbeatView> core, std::string target, std::chrono::milliseconds timeout)
{
    auto answered = co_await async::with_timeout(
        heartbeat_over_relay(std::move(links), std::move(core), std::move(target)), timeout);
    if (!answered) co_return fail(ErrorKind::TimedOut, relay_heartbeat_timed_out_text);
    co_return std::move(*answered);
}

} // namespace

LanHeartbeatPath::LanHeartbeatPath(
    ProbeLinks links, core::HeartbeatView::StaticKey key, OwnPresence own, std::chrono::milliseconds timeout)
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

RelayHeartbeatPath::RelayHeartbeatPath(std::shared_ptr<PresenceLinks> links,
    std::shared_ptr<const core::HeartbeatView> core, std::chrono::milliseconds timeout)
    : m_links(std::move(links))
    , m_core(std::move(core))
    , m_timeout(timeout)
{
}

async::Task<Result<HeartbeatReply>> RelayHeartbeatPath::beat(core::LanPeer target, Disclosure)
{
    return bounded_heartbeat_over_relay(m_links, m_core, std::move(target.id), m_timeout);
}

} // namespace velmora::network
