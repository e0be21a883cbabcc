#pragma once
// The peer network of one process: the settings and services its links share (the context),
// the real-time links it keeps for each member, and whether it has started. app::Process builds
// it before the core and hands it to the core as the listener of departures, so a member that
// goes loses its kept link.

#include "core/membership_listener.hpp"
#include "network/network_context.hpp"
#include "network/network_start_state.hpp"

#include <memory>
#include <string_view>

namespace velmora::network {

class Network final : public core::MembershipListener {
public:
    explicit Network(std::shared_ptr<NetworkContext> context);
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    const std::shared_ptr<NetworkContext>& context() const { return m_context; }
    // Marked by the start; the core's network port sends on links from then on.
    const std::shared_ptr<NetworkStartState>& start_state() const { return m_start_state; }
    RealtimeSlots& realtime_slots() { return *m_context->realtime_slots; }

    // Closes every kept link, once the core has shut down: their timers belong to the runtime,
    // which outlives the process.
    void close_links();

    void forget_member(std::string_view member_id) override;
    void forget_group() override;

private:
    std::shared_ptr<NetworkContext> m_context;
    std::shared_ptr<NetworkStartState> m_start_state = std::make_shared<NetworkStartState>();
};

} // namespace velmora::network
