#pragma once
// One message to a computer by its LAN record, on a connection of its own: connect, handshake,
// send, close. No reply is read and nothing is retried.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "core/lan_peer.hpp"
#include "network/network_context.hpp"
#include "protocol/wire/wire_message.hpp"

#include <memory>
#include <string_view>

namespace velmora::network {

inline constexpr std::string_view too_many_one_shots_text = "too many one-shot messages are under way";

// Success means every chunk was written, not that the peer read it. At most
// `max_one_shot_sends` run at once; beyond that a send fails at once with the text above.
async::Task<Result<void>> send_one_shot(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, core::LanPeer peer, protocol::WireMessage message);

} // namespace velmora::network
