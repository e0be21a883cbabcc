#pragma once
// The outgoing control plane of a relay connection: the peer list, the two control buckets,
// wanted sessions, pings and the retry after a "rate_limited" refusal. All of it runs on the
// session loop with the time it read.

#include "relay/relay_session_state.hpp"

#include <string_view>

namespace velmora::relay {

// Queues a "set_peers" when forced or when the list changed, and forgets presence and sessions
// of computers no longer in the group.
void sync_relay_peers(RelaySessionState& state, bool forced, Instant now);
// Sends what the buckets allow: queued controls first, then wanted sessions, then refusals.
void flush_relay_controls(RelaySessionState& state, Instant now);
// A "ping" at once, with its answer deadline.
void send_relay_ping(RelaySessionState& state, Instant now, Instant answer_deadline);
// Drops every pending request of the computer and answers its waiters with `reason`.
void forget_relay_peer(RelaySessionState& state, const std::string& device_id, std::string_view reason);
// Appends a "close_session" to the control queue and flushes.
void queue_close_session(RelaySessionState& state, const UuidBytes& session_id, Instant now);
// Refuses a session the relay announced for a computer outside the group with a
// "close_session" after the opens: one waits per computer, at most `pending_refusals` in all;
// the rest are dropped and counted.
void queue_session_refusal(
    RelaySessionState& state, const UuidBytes& session_id, const std::string& peer_device_id, Instant now);
// The retry after a "rate_limited" refusal, when it is due.
void retry_after_rate_limit(RelaySessionState& state, Instant now);
// Puts one control on the writer's priority queue; dropped once the writer is gone.
void send_control(RelaySessionState& state, const ClientControl& control);

} // namespace velmora::relay
