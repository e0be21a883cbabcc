#include "network/network_start.hpp"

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

void start_network(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context,
    async::TcpAcceptor listener)
{
    auto& tasks = core->tasks;
    tasks.spawn(run_secure_listener(core, context, std::move(listener)), "secure listener");
    start_relay_part(core, std::move(context));
}

bool start_relay_part(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context)
{
    auto relay = core->ports.relay;
    return relay->start_relay_tasks(core, [core, context](core::IncomingRelayStream incoming) {
        start_relay_session(core, context,
            IncomingRelaySession { std::move(incoming.device_id), std::move(incoming.stream) });
    });
}

} // namespace velmora::network
