#pragma once
// What other parts of the program ask of the relay client, over one unbounded channel that
// the relay worker (and the session it runs) receives from.

#include "base/async/channel.hpp"
#include "base/async/one_shot_channel.hpp"
#include "base/error.hpp"
#include "protocol/secure/relay_stream.hpp"

#include <array>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>

namespace velmora::core {

// A new stream to the member, or the sentence why there is none.
using RelayStreamResult = Result<std::unique_ptr<secure::RelayStream>>;

struct OpenStreamRequest {
    std::string device_id;
    async::OneShotSender<RelayStreamResult> reply;
    bool priority = false; // the real-time purpose
};

struct StreamClosedRequest {
    std::array<std::uint8_t, 16> session_id {};
    std::array<std::uint8_t, 16> stream_id {};
};

struct NetworkEventRequest {
    bool changed = false; // false: a resume from sleep
    bool lost = false;
    std::shared_ptr<const std::set<boost::asio::ip::address>> addresses; // only when changed
    std::chrono::steady_clock::time_point at {};
};

// A stream a peer opened through the relay, on its way to the acceptor and then to the
// network's responder handshake.
struct IncomingRelayStream {
    std::string device_id; // as the relay announced it; the handshake checks it
    std::unique_ptr<secure::RelayStream> stream;
};
// Serves one incoming relay stream in a task of its own; returns at once.
using IncomingRelayStreamHandler = std::function<void(IncomingRelayStream)>;

using RelayRequest = std::variant<OpenStreamRequest, StreamClosedRequest, NetworkEventRequest>;
using RelayRequestSender = async::ChannelSender<RelayRequest>;
using RelayRequestReceiver = async::ChannelReceiver<RelayRequest>;

} // namespace velmora::core
