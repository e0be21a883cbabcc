#include "network/link_network_port.hpp"

#include "core/lan_peers.hpp"
#include "network/fan_out.hpp"
#include "network/member_links.hpp"
#include "network/one_shot.hpp"
#include "network/realtime_stream.hpp"

namespace velmora::network {

namespace {

Error not_started_error()
{
    return Error::from_text(ErrorKind::Unavailable, network_not_started_text);
}

} // namespace

LinkNetworkPort::LinkNetworkPort(std::shared_ptr<const core::CoreHandle> core,
    std::shared_ptr<const NetworkContext> context, std::shared_ptr<const NetworkStartState> start,
    std::shared_ptr<core::NetworkPort> others, std::shared_ptr<Presence> presence)
    : m_core(std::move(core))
    , m_context(std::move(context))
    , m_start(std::move(start))
    , m_others(std::move(others))
    , m_presence(std::move(presence))
{
}

std::shared_ptr<core::AppCore> LinkNetworkPort::started_core() const
{
    if (m_start->phase() != NetworkStartState::Phase::Started) return nullptr;
    return m_core->lock();
}

async::Task<Result<void>> LinkNetworkPort::send_to_member(
    std::string member_id, protocol::WireMessage message)
{
    auto core = started_core();
    if (!core) co_return fail(not_started_error());
    co_return co_await network::send_to_member(
        std::move(core), m_context, std::move(member_id), std::move(message));
}

async::Task<Result<void>> LinkNetworkPort::send_one_shot(core::LanPeer peer, protocol::WireMessage message)
{
    auto core = started_core();
    if (!core) co_return fail(not_started_error());
    co_return co_await network::send_one_shot(
        std::move(core), m_context, std::move(peer), std::move(message));
}

async::Task<void> LinkNetworkPort::fan_out_message(protocol::WireMessage message)
{
    auto core = started_core();
    if (!core) {
        co_await m_others->fan_out_message(std::move(message));
        co_return;
    }
    co_await network::fan_out_message(std::move(core), m_context, std::move(message));
}

async::Task<void> LinkNetworkPort::broadcast_group(std::optional<protocol::GroupPackage> package)
{
    auto core = started_core();
    if (!core) {
        co_await m_others->broadcast_group(std::move(package));
        co_return;
    }
    co_await network::broadcast_group(std::move(core), m_context, std::move(package));
}

void LinkNetworkPort::refresh_discovery()
{
    m_others->refresh_discovery();
}

void LinkNetworkPort::close_peer_link_on_path(std::string member_id, model::ConnectionPath path)
{
    if (started_core()) m_context->realtime_slots->close_on_path(member_id, path);
}

void LinkNetworkPort::greet_relay_peer(std::string member_id)
{
    auto core = started_core();
    if (!core) return;
    core::sync_group_to_member(*core, member_id);
    m_presence->greet_relay_peer(std::move(member_id));
}

void LinkNetworkPort::check_member_departure(std::string member_id)
{
    if (started_core()) m_presence->check_member_departure(std::move(member_id));
}

void LinkNetworkPort::stop_discovery()
{
    m_others->stop_discovery();
}

} // namespace velmora::network
