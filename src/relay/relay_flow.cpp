#include "relay/relay_flow.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::relay {
namespace {

double seconds_since(Instant last, Instant now)
{
    if (now <= last) return 0.0;
    return std::chrono::duration<double>(now - last).count();
}

} // namespace

void ControlBucket::refill(Instant now)
{
    tokens = std::min(capacity, tokens + seconds_since(last_refill, now) * rate);
    last_refill = now;
}

bool ControlBucket::allows(Instant now)
{
    refill(now);
    return tokens >= 1.0;
}

ControlBucket full_bucket(double rate, double capacity, Instant now)
{
    return ControlBucket { rate, capacity, capacity, now };
}

RelayPacer make_relay_pacer(
    std::uint64_t max_frames_per_second, std::uint64_t max_bytes_per_second, Instant now)
{
    RelayPacer pacer;
    pacer.frame_rate = std::max(std::min(0.8 * static_cast<double>(max_frames_per_second), 500.0), 1.0);
    pacer.byte_rate = std::max(std::min(0.8 * static_cast<double>(max_bytes_per_second), 6291456.0), 1024.0);
    pacer.frame_capacity = std::max(0.1 * pacer.frame_rate, 1.0);
    pacer.byte_capacity = 0.1 * pacer.byte_rate;
    pacer.frame_tokens = pacer.frame_capacity;
    pacer.byte_tokens = pacer.byte_capacity;
    pacer.last_refill = now;
    return pacer;
}

void refill_pacer(RelayPacer& pacer, Instant now)
{
    const double elapsed = seconds_since(pacer.last_refill, now);
    pacer.last_refill = now;
    pacer.frame_tokens = std::min(pacer.frame_tokens + pacer.frame_rate * elapsed, pacer.frame_capacity);
    pacer.byte_tokens = std::min(pacer.byte_tokens + pacer.byte_rate * elapsed, pacer.byte_capacity);
}

std::optional<std::chrono::nanoseconds> take_relay_budget(
    RelayPacer& pacer, std::uint64_t bytes, bool keep_reserve, Instant now)
{
    refill_pacer(pacer, now);
    double need_frames = 1.0;
    double need_bytes = static_cast<double>(bytes);
    if (keep_reserve) {
        need_frames += flow_limits.pacer_reserve * pacer.frame_capacity;
        need_bytes += flow_limits.pacer_reserve * pacer.byte_capacity;
    }
    // A frame larger than the bucket goes once the bucket is full and leaves a debt.
    need_frames = std::min(need_frames, pacer.frame_capacity);
    need_bytes = std::min(need_bytes, pacer.byte_capacity);
    if (need_frames <= pacer.frame_tokens && need_bytes <= pacer.byte_tokens) {
        pacer.frame_tokens -= 1.0;
        pacer.byte_tokens -= static_cast<double>(bytes);
        return std::nullopt;
    }
    const double wait = std::max(std::max(need_frames - pacer.frame_tokens, 0.0) / pacer.frame_rate,
        std::max(need_bytes - pacer.byte_tokens, 0.0) / pacer.byte_rate);
    const auto wait_ns = std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(wait * 1e9)));
    return wait_ns > flow_limits.shortest_wait ? wait_ns : flow_limits.shortest_wait;
}

void charge_relay_pacer(RelayPacer& pacer, std::uint64_t bytes, Instant now)
{
    refill_pacer(pacer, now);
    pacer.frame_tokens -= 1.0;
    pacer.byte_tokens -= static_cast<double>(bytes);
}

Reservation reserve_stream_send(
    SendCreditTable& table, const UuidBytes& stream, std::uint64_t size, bool priority)
{
    auto found = table.streams.find(stream);
    if (found == table.streams.end()) return Reservation::UnknownStream;
    const auto budget_bytes
        = priority ? flow_limits.priority_in_flight_bytes : flow_limits.normal_in_flight_bytes;
    const auto budget_frames
        = priority ? flow_limits.priority_in_flight_frames : flow_limits.normal_in_flight_frames;
    auto& state = found->second;
    if (state.credit < size || table.in_flight_bytes + size > budget_bytes
        || table.in_flight_frames >= budget_frames)
        return Reservation::MustWait;
    state.credit -= size;
    state.in_flight_bytes += size;
    state.in_flight_sizes.push_back(size);
    table.in_flight_bytes += size;
    table.in_flight_frames += 1;
    return Reservation::Reserved;
}

bool grant_stream_credit(SendCreditTable& table, const UuidBytes& stream, std::uint32_t increment)
{
    auto found = table.streams.find(stream);
    if (found == table.streams.end()) return false;
    auto& state = found->second;
    const std::uint64_t released = std::min<std::uint64_t>(state.in_flight_bytes, increment);
    state.in_flight_bytes -= released;
    table.in_flight_bytes = table.in_flight_bytes > released ? table.in_flight_bytes - released : 0;
    state.credit = std::min(state.credit + increment, flow_limits.credit_cap);
    state.released_bytes += released;
    while (!state.in_flight_sizes.empty() && state.released_bytes >= state.in_flight_sizes.front()) {
        state.released_bytes -= state.in_flight_sizes.front();
        state.in_flight_sizes.pop_front();
        table.in_flight_frames = table.in_flight_frames > 0 ? table.in_flight_frames - 1 : 0;
    }
    if (state.in_flight_sizes.empty()) state.released_bytes = 0;
    return true;
}

bool forget_stream_send_state(SendCreditTable& table, const UuidBytes& stream)
{
    auto found = table.streams.find(stream);
    if (found == table.streams.end()) return false;
    const auto& state = found->second;
    table.in_flight_bytes
        = table.in_flight_bytes > state.in_flight_bytes ? table.in_flight_bytes - state.in_flight_bytes : 0;
    const auto frames = state.in_flight_sizes.size();
    table.in_flight_frames = table.in_flight_frames > frames ? table.in_flight_frames - frames : 0;
    table.streams.erase(found);
    return true;
}

bool accept_stream_data(StreamReceiveState& state, std::uint64_t length)
{
    if (length > state.credit) return false;
    state.credit -= length;
    return true;
}

std::optional<std::uint32_t> account_stream_delivery(StreamReceiveState& state, std::uint64_t length)
{
    state.consumed_bytes += length;
    state.consumed_frames += 1;
    if (state.consumed_bytes < flow_limits.window_bytes && state.consumed_frames < flow_limits.window_frames)
        return std::nullopt;
    const auto increment = state.consumed_bytes;
    state.consumed_bytes = 0;
    state.consumed_frames = 0;
    state.credit = std::min(state.credit + increment, flow_limits.credit_cap);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(increment, UINT32_MAX));
}

} // namespace velmora::relay
