#pragma once
// What the worker hands to the session that runs on a signed-in connection, and what the
// session answers when it returns. The worker is given the session as a function, so the full
// session loop and the stand-ins of tests plug in the same way.

#include "base/async/task.hpp"
#include "core/relay_requests.hpp"
#include "core/relay_shared.hpp"
#include "core/relay_view.hpp"
#include "relay/relay_backoff.hpp"
#include "relay/relay_peer_links.hpp"
#include "relay/relay_presence.hpp"
#include "relay/relay_socket.hpp"
#include "relay/relay_timings.hpp"
#include "relay/sign_in_messages.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class Environment;
}

namespace velmora::relay {

using core::IncomingRelayStream;
using IncomingStreamSender = async::ChannelSender<IncomingRelayStream>;
using IncomingStreamReceiver = async::ChannelReceiver<IncomingRelayStream>;
inline constexpr std::size_t incoming_stream_capacity = 64;

enum class RelaySessionEnd : std::uint8_t {
    NotWanted, // the relay is no longer wanted: back to the idle wait, attempts kept
    Reconfigure, // the secret, the URL text or this computer's key changed: attempts 0, at once
    Stop, // the program exits
    Ended, // the connection ended; `reason` says why and the back-off decides the wait
};

struct RelaySessionOutcome {
    RelaySessionEnd end = RelaySessionEnd::Ended;
    std::optional<RelayEndReason> reason; // with Ended
};

struct RelaySessionInputs {
    std::unique_ptr<RelaySocket> socket;
    Authenticated authenticated;
    std::optional<boost::asio::ip::address> local_address;
    std::shared_ptr<core::RelayShared> relay;
    std::shared_ptr<RelayPresence> presence;
    std::shared_ptr<core::RelayView> core;
    std::shared_ptr<RelayPeerLinks> links;
    const Environment& environment;
    std::string relay_url; // the configured text, before validation
    std::string own_key_text;
    std::string group_secret_text; // the group's secret as stored; compared on re-checks
    core::RelayRequestReceiver& requests; // lent for the session
    IncomingStreamSender incoming_streams;
    RelayTimings timings;
};

using RelaySessionRunner = std::function<async::Task<RelaySessionOutcome>(RelaySessionInputs)>;

} // namespace velmora::relay
