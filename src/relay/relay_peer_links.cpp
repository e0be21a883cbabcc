#include "relay/relay_peer_links.hpp"

namespace velmora::relay {

namespace {

class NetworkPeerLinks final : public RelayPeerLinks {
public:
    explicit NetworkPeerLinks(std::shared_ptr<core::NetworkPort> network)
        : m_network(std::move(network))
    {
    }

    void close_relay_link(const std::string& device_id) override
    {
        m_network->close_peer_link_on_path(device_id, model::ConnectionPath::Relay);
    }

    void greet_peer(const std::string& device_id) override { m_network->greet_relay_peer(device_id); }

private:
    std::shared_ptr<core::NetworkPort> m_network;
};

} // namespace

std::shared_ptr<RelayPeerLinks> relay_peer_links(std::shared_ptr<core::NetworkPort> network)
{
    return std::make_shared<NetworkPeerLinks>(std::move(network));
}

} // namespace velmora::relay
