#pragma once
// An interim session for a signed-in relay connection: it keeps the connection until the relay
// ends it, the network moves under it, or the worker's re-check says it is no longer wanted or
// no longer matches the configuration. It opens no sessions to peers, so every stream request
// is answered that the computer is not reachable through the relay.
//
// FIXME: replaced by the full session loop (sessions, streams, pings, pacing) when that lands;
// the worker takes either through RelaySessionRunner.

#include "relay/relay_session_seam.hpp"

namespace velmora::relay {

inline constexpr std::string_view unreachable_through_relay_text
    = "The computer is not reachable through the Internet relay";

async::Task<RelaySessionOutcome> keep_relay_connection(RelaySessionInputs inputs);

} // namespace velmora::relay
