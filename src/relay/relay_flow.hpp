#pragma once
// Flow control of relay streams and pacing of the relay connection, as plain arithmetic: per
// stream send and receive credit with the session's in-flight totals, the connection's frame and
// byte pacer, and the token buckets of the control plane. Callers hold the locks.

#include "base/uuid.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace velmora::relay {

using Instant = std::chrono::steady_clock::time_point;

struct FlowLimits {
    std::uint64_t initial_credit = 262144;
    std::uint64_t credit_cap = 67108864;
    std::uint64_t window_bytes = 65536; // consumed bytes that earn the peer a Window
    std::uint32_t window_frames = 8; // or consumed frames
    std::uint64_t priority_in_flight_bytes = 1048576;
    std::uint64_t priority_in_flight_frames = 32;
    std::uint64_t normal_in_flight_bytes = 786432;
    std::uint64_t normal_in_flight_frames = 16;
    double pacer_reserve = 0.25; // of capacity, kept back from normal traffic
    std::chrono::nanoseconds shortest_wait = std::chrono::milliseconds(1);
};
inline constexpr FlowLimits flow_limits {};

// A simple token bucket (the control plane's two).
struct ControlBucket {
    double rate = 0;
    double capacity = 0;
    double tokens = 0;
    Instant last_refill {};

    void refill(Instant now);
    // Refills, then true when a whole token is there.
    bool allows(Instant now);
    void take() { tokens -= 1.0; }
};
ControlBucket full_bucket(double rate, double capacity, Instant now);

// The connection's two-dimensional bucket: frames and bytes. Tokens may go negative.
struct RelayPacer {
    double frame_rate = 1;
    double byte_rate = 1024;
    double frame_capacity = 1;
    double byte_capacity = 102.4;
    double frame_tokens = 1;
    double byte_tokens = 102.4;
    Instant last_refill {};
};

// 80 % of the relay's announced rates, capped at 500 frames and 6 MiB per second, full.
RelayPacer make_relay_pacer(
    std::uint64_t max_frames_per_second, std::uint64_t max_bytes_per_second, Instant now);
void refill_pacer(RelayPacer& pacer, Instant now);
// Nothing when the frame may go now (and its cost is taken), else how long to wait first.
std::optional<std::chrono::nanoseconds> take_relay_budget(
    RelayPacer& pacer, std::uint64_t bytes, bool keep_reserve, Instant now);
// Charges a frame without any check: control-like stream frames are never held back.
void charge_relay_pacer(RelayPacer& pacer, std::uint64_t bytes, Instant now);

struct StreamSendState {
    std::uint64_t credit = flow_limits.initial_credit;
    std::uint64_t in_flight_bytes = 0;
    std::deque<std::uint64_t> in_flight_sizes;
    std::uint64_t released_bytes = 0;
};

// One session's send credit: per stream, and what the whole session has in flight.
struct SendCreditTable {
    std::map<UuidBytes, StreamSendState> streams;
    std::uint64_t in_flight_bytes = 0;
    std::uint64_t in_flight_frames = 0;

    void clear()
    {
        streams.clear();
        in_flight_bytes = 0;
        in_flight_frames = 0;
    }
};

enum class Reservation : std::uint8_t { Reserved = 0, MustWait = 1, UnknownStream = 2 };

Reservation reserve_stream_send(
    SendCreditTable& table, const UuidBytes& stream, std::uint64_t size, bool priority);
// False for an unknown stream.
bool grant_stream_credit(SendCreditTable& table, const UuidBytes& stream, std::uint32_t increment);
bool forget_stream_send_state(SendCreditTable& table, const UuidBytes& stream);

struct StreamReceiveState {
    std::uint64_t credit = flow_limits.initial_credit;
    std::uint64_t consumed_bytes = 0;
    std::uint32_t consumed_frames = 0;
};

// On arrival of a Data body: false when it exceeds the credit (nothing changes then).
bool accept_stream_data(StreamReceiveState& state, std::uint64_t length);
// On delivery to the reader: the Window increment to send, when one is due.
std::optional<std::uint32_t> account_stream_delivery(StreamReceiveState& state, std::uint64_t length);

} // namespace velmora::relay
