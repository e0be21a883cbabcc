#include "network/network_start.hpp"

#include "network/incoming_links.hpp"
#include "network/link_network_port.hpp"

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
    if (auto port = std::dynamic_pointer_cast<LinkNetworkPort>(core->ports.network))
        port->attach(core, context);
    auto& tasks = core->tasks;
    tasks.spawn(
        run_secure_listener(std::move(core), std::move(context), std::move(listener)), "secure listener");
}

} // namespace velmora::network
