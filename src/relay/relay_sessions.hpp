#pragma once
// Sessions and streams of a relay connection: what the relay's controls do to presence and
// sessions, where incoming frames go, and the stream requests waiting for a session.

#include "relay/relay_session_state.hpp"
#include "relay/relay_socket.hpp"

#include <optional>
#include <string_view>

namespace velmora::relay {

// One WebSocket message of a signed-in connection; an end reason when it ends the connection
// (only the relay's Close does).
std::optional<RelayEndReason> handle_relay_message(
    RelaySessionState& state, const RelayRead& read, Instant now);

bool is_group_member_key(RelaySessionState& state, const std::string& device_id, const std::string& key_text);
// Present on the relay, with neither a session nor a request for one.
bool needs_relay_session(RelaySessionState& state, const std::string& device_id);
void want_relay_session(RelaySessionState& state, const std::string& device_id, Instant now);
// The open request failed or expired: waiters fail, and a retry is scheduled while present.
void fail_session_request(RelaySessionState& state, const std::string& device_id, Instant now);
void close_relay_session(
    RelaySessionState& state, const UuidBytes& session_id, bool send_close, bool reopen, Instant now);
void fail_stream_waiters(RelaySessionState& state, const std::string& device_id, std::string_view text);
// A new stream this computer opens in the session (its Open is queued).
core::RelayStreamResult open_relay_stream(
    RelaySessionState& state, const UuidBytes& session_id, bool priority);
std::unique_ptr<RelayStreamEnd> register_relay_stream(
    RelaySessionState& state, RelaySessionEntry& entry, const UuidBytes& stream_id, bool priority);
// Refuses or ends a stream the peer uses: one Close per id while it stays in the ring.
// Answers a stream with Close, once per id and within the session's reply bucket.
void reset_relay_stream(RelaySessionEntry& entry, const UuidBytes& stream_id, Instant now);
// The local holder dropped the stream.
void forget_closed_stream(RelaySessionState& state, const UuidBytes& session_id, const UuidBytes& stream_id);
// The connection ended: waiters answered, sessions torn down without a close_session.
void end_relay_sessions(RelaySessionState& state);

std::chrono::seconds session_retry_delay(std::uint32_t attempt);

} // namespace velmora::relay
