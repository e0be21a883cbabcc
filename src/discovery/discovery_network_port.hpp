#pragma once
// The network port with discovery behind its refresh and stop. Sends go to the port it wraps;
// the core is bound once it has been started, since the port is made before the core.

#include "core/ports/network_port.hpp"
#include "discovery/discovery_lifecycle.hpp"

#include <atomic>
#include <memory>

namespace velmora::discovery {

class DiscoveryNetworkPort final : public core::NetworkPort {
public:
    // Null `services`: discovery is off, refresh does nothing.
    DiscoveryNetworkPort(
        std::shared_ptr<core::NetworkPort> sends, std::shared_ptr<const DiscoveryServices> services);

    void bind_core(std::weak_ptr<core::AppCore> core);
    const std::shared_ptr<const DiscoveryServices>& services() const { return m_services; }

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override;
    async::Task<Result<void>> send_one_shot(core::LanPeer peer, protocol::WireMessage message) override;
    async::Task<void> fan_out_message(protocol::WireMessage message) override;
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) override;
    void close_peer_link_on_path(std::string member_id, model::ConnectionPath path) override;
    void refresh_discovery() override;
    void stop_discovery() override;

private:
    std::shared_ptr<core::NetworkPort> m_sends;
    std::shared_ptr<const DiscoveryServices> m_services;
    std::atomic<std::weak_ptr<core::AppCore>> m_core;
};

} // namespace velmora::discovery
