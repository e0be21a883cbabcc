#include "discovery/discovery_network_port.hpp"

namespace velmora::discovery {

DiscoveryNetworkPort::DiscoveryNetworkPort(
    std::shared_ptr<core::NetworkPort> sends, std::shared_ptr<Discovery> discovery)
    : m_sends(std::move(sends))
    , m_discovery(std::move(discovery))
{
}

async::Task<Result<void>> DiscoveryNetworkPort::send_to_member(
    std::string member_id, protocol::WireMessage message)
{
    return m_sends->send_to_member(std::move(member_id), std::move(message));
}

async::Task<Result<void>> DiscoveryNetworkPort::send_one_shot(
    core::LanPeer peer, protocol::WireMessage message)
{
    return m_sends->send_one_shot(std::move(peer), std::move(message));
}

async::Task<void> DiscoveryNetworkPort::fan_out_message(protocol::WireMessage message)
{
    return m_sends->fan_out_message(std::move(message));
}

async::Task<void> DiscoveryNetworkPort::broadcast_group(std::optional<protocol::GroupPackage> package)
{
    return m_sends->broadcast_group(std::move(package));
}

void DiscoveryNetworkPort::close_peer_link_on_path(std::string member_id, model::ConnectionPath path)
{
    m_sends->close_peer_link_on_path(std::move(member_id), path);
}

void DiscoveryNetworkPort::refresh_discovery()
{
    if (m_discovery) m_discovery->refresh();
}

void DiscoveryNetworkPort::stop_discovery()
{
    if (m_discovery) m_discovery->stop();
}

} // namespace velmora::discovery
