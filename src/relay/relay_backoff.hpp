#pragma once
// Why a relay connection ended, and how long to wait before the next one. relay_backoff is pure:
// the worker draws the random fraction and keeps the attempt count between connections.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::relay {

enum class RelayEndKind : std::uint16_t {
    Closed = 0, // the relay closed the WebSocket with a close code
    Transport = 1, // no connection, a failed one, an end without close code, a failed sign-in
    Refused = 2, // the upgrade got another HTTP status than 101, or no subprotocol
    Silent = 3, // the relay stopped answering or sent nothing for too long
    NetworkChanged = 4, // the local network changed under the session
};

struct RelayEndReason {
    std::string text;
    RelayEndKind kind = RelayEndKind::Transport;
    // Closed: the close code (1005 when the close frame had none). Refused: the HTTP status.
    std::uint16_t code = 0;
    // Closed, Transport, Silent after a session started: how long it ran. Refused: Retry-After.
    std::optional<std::chrono::nanoseconds> duration;
};

// The Retry-After of a refused upgrade as a duration. Values beyond the longest wait are cut to
// it first: the wait is the same and a huge header cannot overflow the duration.
std::chrono::nanoseconds retry_after_duration(std::uint64_t seconds);

struct RelayBackoff {
    std::chrono::nanoseconds delay { 0 }; // zero: at once
    std::uint32_t attempts = 0; // the count to keep for the next end
    std::optional<std::string_view> message; // shown instead of the end reason's text
    bool show_as_error = false; // true: status "error"; false: it stays "connecting"
    bool network_change_ends_wait = false;

    bool operator==(const RelayBackoff&) const = default;
};

// The jitter fraction in [0, 1) from 64 random bits: the top 53 bits times 2^-53.
double backoff_fraction(std::uint64_t random_bits);

// x must lie in [0, 1); anything else is taken as 0.
RelayBackoff relay_backoff(const RelayEndReason& reason, std::uint32_t attempts, double x);

} // namespace velmora::relay
