#include "network/network_start.hpp"

#include "base/log.hpp"
#include "core/snapshot.hpp"
#include "network/incoming_links.hpp"

namespace velmora::network {

std::shared_ptr<NetworkContext> make_network_context(NetworkConfig config)
{
    auto context = std::make_shared<NetworkContext>();
    context->config = std::move(config);
    context->socket_options = platform::make_system_socket_options();
    context->handlers = std::make_shared<core::LinkMessageHandlers>();
    return context;
}

Result<void> start_network(
    std::shared_ptr<core::AppCore> core, const NetworkStart& start, async::TcpAcceptor listener)
{
    if (start.state) start.state->mark_started();
    core->tasks().spawn(run_secure_listener(core, start.context, std::move(listener)), "secure listener");
    bool relay_started = true;
    if (start.start_relay_tasks)
        start.start_relay_tasks(core);
    else
        relay_started = start_relay_part(core, start.context);
    if (relay_started && start.watcher && start.watcher->interfaces)
        core->tasks().spawn(
            watch_network_changes(core, core->relay().requests, *start.watcher), "network watcher");
    std::shared_ptr<Presence> presence;
    if (start.start_presence) {
        start.start_presence(core);
    } else if (start.presence) {
        presence = start.presence;
        core->tasks().spawn(Presence::run_relay(presence), "relay presence");
    }
    if (start.discovery) {
        VELMORA_TRY(start.discovery->start());
        if (presence) core->tasks().spawn(Presence::run_lan(presence), "lan presence");
    } else
        VELMORA_INFO(log_targets::network, "local discovery is off");
    if (start.start_permission_monitor) VELMORA_TRY(start.start_permission_monitor(core));
    core::emit_snapshot(*core);
    return {};
}

bool start_relay_part(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
{
    auto relay = core->ports().relay;
    return relay->start_relay_tasks([core, context](core::IncomingRelayStream incoming) {
        start_relay_session(core, context,
            IncomingRelaySession { std::move(incoming.device_id), std::move(incoming.stream) });
    });
}

} // namespace velmora::network
