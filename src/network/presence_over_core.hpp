#pragma once
// Presence's services over the core's weak handle and the network's context: the heartbeat
// view, and its links through the member links and the core's network port. Built before the
// core exists, like the port.

#include "core/core_handle.hpp"
#include "network/network_context.hpp"
#include "network/presence/presence.hpp"

#include <memory>

namespace velmora::network {

PresenceServices presence_services_over_core(
    std::shared_ptr<const core::CoreHandle> core, std::shared_ptr<const NetworkContext> context);

} // namespace velmora::network
