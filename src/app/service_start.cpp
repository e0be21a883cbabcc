#include "app/service_start.hpp"

#include "base/log.hpp"
#include "core/app_core.hpp"
#include "core/snapshot.hpp"
#include "discovery/discovery.hpp"
#include "network/incoming_links.hpp"
#include "network/presence/presence.hpp"

namespace velmora::app {

Result<void> start_services(
    std::shared_ptr<core::AppCore> core, const ServiceStart& start, async::TcpAcceptor listener)
{
    if (start.state) start.state->mark_started();
    core->tasks().spawn(
        network::run_secure_listener(core, start.context, std::move(listener)), "secure listener");
    bool relay_started = true;
    if (start.start_relay_tasks)
        start.start_relay_tasks(core);
    else
        relay_started = network::start_relay_part(core, start.context);
    if (relay_started && start.watcher && start.watcher->interfaces)
        core->tasks().spawn(
            network::watch_network_changes(core, start.context, core->relay().requests, *start.watcher),
            "network watcher");
    std::shared_ptr<network::Presence> presence;
    if (start.start_presence) {
        start.start_presence(core);
    } else if (start.presence) {
        presence = start.presence;
        core->tasks().spawn(network::Presence::run_relay(presence), "relay presence");
    }
    if (start.discovery) {
        VELMORA_TRY(start.discovery->start());
        if (presence) core->tasks().spawn(network::Presence::run_lan(presence), "lan presence");
    } else
        VELMORA_INFO(log_targets::network, "local discovery is off");
    if (start.start_permission_monitor) VELMORA_TRY(start.start_permission_monitor(core));
    core::emit_snapshot(*core);
    return {};
}

} // namespace velmora::app
