#pragma once
// One message to a computer by its LAN record, on a connection of its own: connect, handshake,
// send, close. No reply is read and nothing is retried.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "network/network_context.hpp"
#include "protocol/wire/wire_message.hpp"

#include <memory>

namespace velmora::network {

// Success means every chunk was written, not that the peer read it.
async::Task<Result<void>> send_one_shot(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, core::LanPeer peer, protocol::WireMessage message);

} // namespace velmora::network
