#include "network/lan_wiring.hpp"

#include "core/ports/inert_ports.hpp"
#include "network/link_network_port.hpp"
#include "platform/network_interfaces.hpp"

namespace velmora::network {

LanWiring wire_lan(async::Executor blocking, LanChoices choices)
{
    LanWiring wiring;
    wiring.context = make_network_context();
    if (choices.discovery) {
        wiring.discovery = std::make_shared<discovery::DiscoveryServices>();
        if (choices.make_daemon) wiring.discovery->make_daemon = std::move(choices.make_daemon);
        wiring.discovery->interfaces = platform::make_system_network_interfaces();
        wiring.discovery->blocking = std::move(blocking);
        if (choices.beacon_port) wiring.discovery->config.beacon.port = *choices.beacon_port;
        wiring.discovery->presence_loop
            = discovery::lan_presence_loop(lan_presence_services(*wiring.context));
    }
    wiring.discovery_port = std::make_shared<discovery::DiscoveryNetworkPort>(
        core::make_inert_network_port(), wiring.discovery);
    wiring.network_port = make_link_network_port(wiring.discovery_port);
    return wiring;
}

Result<void> start_lan(const std::shared_ptr<core::AppCore>& core, const LanWiring& wiring,
    async::TcpAcceptor listener, FallibleCoreStarter start_permission_monitor)
{
    wiring.discovery_port->bind_core(core);
    // Empty relay starters: the relay's tasks start through the core's relay port, and the
    // presence loop runs on the context's timings.
    NetworkStart start { wiring.context, {}, {}, wiring.discovery, std::move(start_permission_monitor), {} };
    // Programs run on the real clocks, so they always watch addresses and resumes.
    start.watcher = NetworkWatcherServices { platform::make_system_network_interfaces(), {}, {} };
    return start_network(core, start, std::move(listener));
}

} // namespace velmora::network
