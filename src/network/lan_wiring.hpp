#pragma once
// The peer network of one process as the programs wire it: the link context, discovery (or
// none) and the core's network port before the core starts; binding and starting it after.
// The desktop program and the headless node share this, so both run the same network.

#include "base/async/checked_io.hpp"
#include "base/async/runtime.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "core/ports/network_port.hpp"
#include "discovery/discovery_lifecycle.hpp"
#include "discovery/discovery_network_port.hpp"
#include "network/network_context.hpp"
#include "network/network_start.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::network {

struct LanChoices {
    // Off for a process in a namespace where nothing may be broadcast.
    bool discovery = true;
    std::optional<std::uint16_t> beacon_port;
};

struct LanWiring {
    std::shared_ptr<NetworkContext> context;
    // Null when discovery is off.
    std::shared_ptr<discovery::DiscoveryServices> discovery;
    std::shared_ptr<discovery::DiscoveryNetworkPort> discovery_port;
    // The core's network port: member and one-shot sends on real links, discovery through
    // discovery_port.
    std::shared_ptr<core::NetworkPort> network_port;
};

// Before start_core: `blocking` runs the advertisements (they may wait for the daemon).
LanWiring wire_lan(async::Executor blocking, LanChoices choices);

// After start_core: binds the core to discovery, then starts the accept loop, the relay's tasks
// through the core's relay port, the relay presence loop, discovery and the permission monitor
// (when given), and emits the first snapshot.
[[nodiscard]] Result<void> start_lan(const std::shared_ptr<core::AppCore>& core, const LanWiring& wiring,
    async::TcpAcceptor listener, FallibleCoreStarter start_permission_monitor = {});

} // namespace velmora::network
