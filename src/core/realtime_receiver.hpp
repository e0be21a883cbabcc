#pragma once
// What a link proved about its peer, and input's receiving side, to which the per-link loop
// hands each real-time payload with the core's input view. Apart from link_handlers.hpp, so
// that input names them without the rest of the core.

#include "base/error.hpp"
#include "core/input_view.hpp"
#include "model/realtime/datagram_payload.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::core {

struct LinkPeer {
    std::span<const std::uint8_t> static_key;
    std::string_view peer_id;
    std::string_view link_id;
    bool over_relay = false;
    std::optional<boost::asio::ip::address> ip; // the LAN peer's address
};

class RealtimeReceiver {
public:
    virtual ~RealtimeReceiver() = default;
    // A failure ends the link.
    virtual Result<void> receive_realtime(
        const InputView& core, LinkPeer peer, const model::DatagramPayload& payload)
        = 0;
};

} // namespace velmora::core
