#pragma once
// The network port with discovery behind its refresh and stop. Sends go to the port it wraps.
// Until discovery has started, refresh and stop do nothing.

#include "core/ports/network_port.hpp"
#include "discovery/discovery.hpp"
#include "protocol/wire/wire_message.hpp"

#include <memory>

namespace velmora::discovery {

class DiscoveryNetworkPort final : public core::NetworkPort {
public:
    // Null `discovery`: discovery is off, refresh and stop do nothing.
    DiscoveryNetworkPort(std::shared_ptr<core::NetworkPort> sends, std::shared_ptr<Discovery> discovery);

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override;
    async::Task<Result<void>> send_one_shot(core::LanPeer peer, protocol::WireMessage message) override;
    async::Task<void> fan_out_message(protocol::WireMessage message) override;
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) override;
    void close_peer_link_on_path(std::string member_id, model::ConnectionPath path) override;
    void refresh_discovery() override;
    void stop_discovery() override;

private:
    std::shared_ptr<core::NetworkPort> m_sends;
    std::shared_ptr<Discovery> m_discovery;
};

} // namespace velmora::discovery
