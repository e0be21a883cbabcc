#pragma once
// The core's NetworkPort on real links: member sends, one-shot sends, fan-outs and broadcasts,
// and the closing of kept real-time links. Discovery goes to `others`.
//
// The port is built before the core it serves, with the core's handle, the network's context
// and the start state that start_network marks. Until the network has started (or while the
// core is not there) its sends fail with "the network is not started" and fan-outs and
// broadcasts go to `others`. Greetings of relay peers and departure checks go to `presence`.

#include "core/app_core_fwd.hpp"
#include "core/core_handle.hpp"
#include "core/ports/network_port.hpp"
#include "network/network_context.hpp"
#include "network/network_start_state.hpp"
#include "network/presence/presence.hpp"

#include <memory>

namespace velmora::network {

inline constexpr std::string_view network_not_started_text = "the network is not started";

class LinkNetworkPort final : public core::NetworkPort {
public:
    // A weak handle: the core holds the port.
    LinkNetworkPort(std::shared_ptr<const core::CoreHandle> core,
        std::shared_ptr<const NetworkContext> context, std::shared_ptr<const NetworkStartState> start,
        std::shared_ptr<core::NetworkPort> others, std::shared_ptr<Presence> presence);

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override;
    async::Task<Result<void>> send_one_shot(core::LanPeer peer, protocol::WireMessage message) override;
    async::Task<void> fan_out_message(protocol::WireMessage message) override;
    async::Task<void> broadcast_group(std::optional<protocol::GroupPackage> package) override;
    void refresh_discovery() override;
    void close_peer_link_on_path(std::string member_id, model::ConnectionPath path) override;
    void greet_relay_peer(std::string member_id) override;
    void check_member_departure(std::string member_id) override;
    void stop_discovery() override;

private:
    // The core once its network has started and while it lives, else null.
    std::shared_ptr<core::AppCore> started_core() const;

    std::shared_ptr<const core::CoreHandle> m_core;
    std::shared_ptr<const NetworkContext> m_context;
    std::shared_ptr<const NetworkStartState> m_start;
    std::shared_ptr<core::NetworkPort> m_others;
    std::shared_ptr<Presence> m_presence;
};

} // namespace velmora::network
