#pragma once
// Starting the network's long-lived work on a started core.

#include "base/async/checked_io.hpp"
#include "core/app_core.hpp"
#include "network/network_context.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace velmora::network {

// The default context: the system's socket options and the core's own handlers.
std::shared_ptr<NetworkContext> make_network_context(NetworkConfig config = {});

// Runs the accept loop on `listener` as one of the core's tasks, so shutdown ends it, and
// attaches the core's LinkNetworkPort (when it has one) to the core and the context.
void start_network(std::shared_ptr<core::AppCore> core, std::shared_ptr<const NetworkContext> context,
    async::TcpAcceptor listener);

} // namespace velmora::network
