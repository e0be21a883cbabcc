#pragma once
// The state of one signed-in relay connection, owned by its session loop alone: the control
// plane's queues, buckets and pending requests, the sessions with their streams, and the
// requests waiting for a session. Everything here is dropped when the connection ends.

#include "base/random.hpp"
#include "core/member_keys.hpp"
#include "core/relay_shared.hpp"
#include "relay/control_messages.hpp"
#include "relay/relay_flow.hpp"
#include "relay/relay_presence.hpp"
#include "relay/relay_session_handle.hpp"
#include "relay/relay_session_seam.hpp"
#include "relay/relay_stream_end.hpp"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::relay {

// What the session asks of the rest of the program. The program's is over the core's relay view
// and the member links (relay_session_core.hpp); tests give their own.
class RelaySessionCore {
public:
    virtual ~RelaySessionCore() = default;
    // The other members of the group as (device id, key text).
    virtual std::vector<core::RelayPeerKey> peer_keys() = 0;
    virtual bool is_lan_reachable(const std::string& device_id) = 0;
    virtual void wake_lan_presence() = 0;
    virtual void emit_snapshot() = 0;
    // Closes the member's live link when it runs through the relay.
    virtual void close_relay_link(const std::string& device_id) = 0;
    // A session to the member is ready: it gets the group and a heartbeat.
    virtual void greet_peer(const std::string& device_id) = 0;
    virtual std::uint64_t membership_epoch() = 0;
    virtual std::string own_key_text() = 0;
    // The once-a-second re-check: an end when the connection is no longer wanted or no longer
    // matches the configuration.
    virtual std::optional<RelaySessionEnd> recheck(Instant now) = 0;
};

struct SessionLimits {
    std::size_t sessions = 64;
    std::size_t streams = 32;
    std::size_t closed_ring = 64;
    std::size_t waiters_per_peer = 16;
    std::size_t control_max_bytes = 8192;
    std::uint32_t retry_exponent_cap = 8;
    std::chrono::seconds retry_cap { 30 };
    std::chrono::milliseconds reopen_min { 250 };
    std::uint64_t reopen_spread_ms = 750;
    std::chrono::seconds close_memory { 5 }; // how long a sent close_session may be sent again
    std::chrono::seconds rate_limit_pause { 1 };
    double control_rate = 30;
    double open_rate = 20;
    // Refusals of sessions the relay announced for computers outside the group: at most this
    // many wait, one per computer; more are dropped and counted. They go after the opens.
    std::size_t pending_refusals = 64;
    // Close replies to frames for streams a session does not know: a bucket per session, so
    // a peer sending frames for made-up streams cannot queue replies without end.
    double stream_reply_rate = 32;
    double stream_reply_burst = 32;
};
inline constexpr SessionLimits session_limits {};

struct StreamEntry {
    StreamBodySender bodies;
    SharedReceiveState receive_state;
};

struct RelaySessionEntry {
    std::string peer_key_text;
    std::deque<UuidBytes> closed_ring;
    std::shared_ptr<RelaySessionHandle> handle;
    std::map<UuidBytes, StreamEntry> streams;
    std::uint64_t last_sequence = 0;
    ControlBucket stream_replies
        = full_bucket(session_limits.stream_reply_rate, session_limits.stream_reply_burst, {});
    std::uint64_t dropped_stream_replies = 0;
};

struct StreamWaiter {
    async::OneShotSender<core::RelayStreamResult> reply;
    bool priority = false;
};

struct PendingOpen {
    std::string request_id;
    Instant deadline {};
};

struct SessionRetry {
    std::optional<Instant> next_attempt;
    std::uint32_t attempts = 0;
};

// Numbers the session takes from the relay's "authenticated".
struct SessionRefusal {
    UuidBytes session_id;
    std::string peer_device_id;
};

struct SessionParameters {
    std::size_t largest_frame = 262144;
    std::chrono::nanoseconds ping_interval = std::chrono::seconds(15);
    std::size_t peer_cap = 63;
};
SessionParameters session_parameters(const Authenticated& authenticated, const RelayTimings& timings);

struct RelaySessionState {
    RelaySessionState(RelaySessionCore& core, std::shared_ptr<core::RelayShared> relay,
        std::shared_ptr<RelayPresence> presence, RandomSource& random, RelaySessionTemplate session_template,
        SessionParameters parameters, RelayTimings timings, IncomingStreamSender incoming, Instant start);

    RelaySessionCore& core;
    std::shared_ptr<core::RelayShared> relay;
    std::shared_ptr<RelayPresence> presence;
    RandomSource& random;
    RelaySessionTemplate session_template;
    RelayTimings timings;
    IncomingStreamSender incoming_streams;

    std::string own_key_text;
    std::size_t peer_cap;
    std::chrono::nanoseconds ping_interval;
    Instant started_at;
    Instant last_inbound_at;
    Instant next_recheck_at;
    std::uint64_t seen_membership_epoch;

    // Control plane.
    std::optional<std::vector<std::string>> last_peers;
    std::deque<ClientControl> control_queue;
    std::deque<std::string> open_queue;
    std::map<std::string, PendingOpen> pending_opens;
    std::deque<std::pair<UuidBytes, Instant>> recently_closed;
    std::deque<SessionRefusal> refusals;
    std::uint64_t dropped_refusals = 0;
    std::optional<std::string> pending_ping;
    Instant ping_deadline {};
    Instant next_ping_at;
    ControlBucket control_bucket;
    ControlBucket open_bucket;
    std::optional<Instant> rate_limited_until;

    // Sessions and streams.
    std::map<UuidBytes, RelaySessionEntry> sessions;
    std::map<std::string, UuidBytes> session_by_peer;
    std::map<std::string, SessionRetry> session_retries;
    std::map<std::string, Instant> reopen_after;
    std::map<std::string, std::vector<StreamWaiter>> stream_waiters;
};

} // namespace velmora::relay
