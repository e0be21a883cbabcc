#include "network/network_context.hpp"

namespace velmora::network {

std::shared_ptr<NetworkContext> make_network_context(NetworkConfig config)
{
    auto context = std::make_shared<NetworkContext>();
    context->config = std::move(config);
    context->socket_options = platform::make_system_socket_options();
    context->handlers = std::make_shared<core::LinkMessageHandlers>();
    return context;
}

} // namespace velmora::network
