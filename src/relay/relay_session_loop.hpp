#pragma once
// The session loop: the one task that owns a signed-in relay connection. It reads the relay's
// messages, runs the writer, answers the relay requests of the rest of the program and, every
// tick, pings, detects a silent relay, re-checks the configuration and drives the control
// plane's time-outs and retries, until the connection ends.
//
// The socket's read is never cancelled and re-armed: a reader, the writer, the ticker and the
// request channel each run as a coroutine of their own on the loop's strand and hand the loop
// events, which it takes in their order of arrival.

#include "relay/relay_session_seam.hpp"
#include "relay/relay_session_state.hpp"

#include <memory>
#include <optional>

namespace velmora::relay {

// The connection's state right after sign-in, before the first "set_peers".
std::unique_ptr<RelaySessionState> start_session_state(RelaySessionCore& core,
    std::shared_ptr<core::RelayShared> relay, std::shared_ptr<RelayPresence> presence, RandomSource& random,
    const Authenticated& authenticated, RelaySessionTemplate session_template, RelayTimings timings,
    IncomingStreamSender incoming, Instant start);

// The steps of one tick; an outcome when the session ends.
std::optional<RelaySessionOutcome> relay_session_tick(RelaySessionState& state, Instant now);
// One request of the relay request channel; an outcome when it ends the session.
std::optional<RelaySessionOutcome> handle_relay_request(RelaySessionState& state, core::RelayRequest request,
    const std::optional<boost::asio::ip::address>& local_address, Instant now);

// The program's session loop, over the core the inputs name.
async::Task<RelaySessionOutcome> run_relay_session(RelaySessionInputs inputs);
// The same over a given view of the core and random source.
async::Task<RelaySessionOutcome> run_relay_session_with(
    RelaySessionInputs inputs, RelaySessionCore& view, RandomSource& random);

} // namespace velmora::relay
