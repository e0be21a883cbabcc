#pragma once
// The core's NetworkPort on real links: member sends, one-shot sends, fan-outs and broadcasts,
// and the closing of kept real-time links. Discovery goes to `others`.
//
// The port exists before the core it serves; start_network attaches it to the started core.
// Until then its sends fail with "the network is not started" and fan-outs go to `others`.

#include "core/app_core_fwd.hpp"
#include "core/ports/network_port.hpp"
#include "network/network_context.hpp"

#include <atomic>
#include <memory>

namespace velmora::network {

class LinkNetworkPort final : public core::NetworkPort {
public:
    explicit LinkNetworkPort(std::shared_ptr<core::NetworkPort> others);

    // A weak handle: the core holds the port.
    void attach(std::weak_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context);

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override;
    async::Task<Result<void>> send_one_shot(core::LanPeer peer, protocol::WireMessage message) override;
    async::Task<void> fan_out_message(protocol::WireMessage message) override;
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) override;
    void refresh_discovery() override;
    void close_peer_link_on_path(std::string member_id, model::ConnectionPath path) override;
    void greet_relay_peer(std::string member_id) override;
    void stop_discovery() override;

private:
    struct Attachment {
        std::weak_ptr<core::AppCore> core;
        std::shared_ptr<const NetworkContext> context;
    };
    std::shared_ptr<const Attachment> attachment() const { return m_attachment.load(); }

    std::shared_ptr<core::NetworkPort> m_others;
    std::atomic<std::shared_ptr<const Attachment>> m_attachment;
};

std::shared_ptr<LinkNetworkPort> make_link_network_port(std::shared_ptr<core::NetworkPort> others);

} // namespace velmora::network
