#include "relay/relay_sessions.hpp"

#include "base/backoff.hpp"
#include "base/log.hpp"
#include "relay/relay_constants.hpp"
#include "relay/relay_control_plane.hpp"
#include "relay/uuid_forms.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmora::relay {
namespace {

bool is_present(RelaySessionState& state, const std::string& device_id)
{
    return state.presence->online(device_id);
}

void remember_closed(RelaySessionEntry& entry, const UuidBytes& stream_id)
{
    if (std::find(entry.closed_ring.begin(), entry.closed_ring.end(), stream_id) != entry.closed_ring.end())
        return;
    entry.closed_ring.push_back(stream_id);
    while (entry.closed_ring.size() > session_limits.closed_ring)
        entry.closed_ring.pop_front();
}

bool in_ring(const RelaySessionEntry& entry, const UuidBytes& stream_id)
{
    return std::find(entry.closed_ring.begin(), entry.closed_ring.end(), stream_id)
        != entry.closed_ring.end();
}

// The stream's send state goes, and writers waiting on it learn so.
void forget_send_state(RelaySessionEntry& entry, const UuidBytes& stream_id)
{
    entry.handle->credit.with([&](SendCreditTable& table) { forget_stream_send_state(table, stream_id); });
    entry.handle->credit_changed.notify_all();
}

core::RelayStreamResult refusal(std::string_view text)
{
    return fail(ErrorKind::Unavailable, text);
}

void on_peer_online(RelaySessionState& state, const ServerControl::PeerOnline& online, Instant now)
{
    if (!is_group_member_key(state, online.peer_device_id, online.peer_public_key_b64)) {
        VELMORA_DEBUG(log_targets::relay, "ignored relay presence for a computer outside the group");
        return;
    }
    auto previous = state.presence->put(online.peer_device_id, online.peer_public_key_b64);
    state.session_retries.erase(online.peer_device_id);
    state.reopen_after.erase(online.peer_device_id);
    want_relay_session(state, online.peer_device_id, now);
    if (!previous || *previous != online.peer_public_key_b64) {
        if (state.core.is_lan_reachable(online.peer_device_id)) state.core.wake_lan_presence();
        state.core.emit_snapshot();
    }
}

void on_peer_offline(RelaySessionState& state, const ServerControl::PeerOffline& offline)
{
    if (!state.presence->remove_if_key(offline.peer_device_id, offline.peer_public_key_b64)) return;
    forget_relay_peer(state, offline.peer_device_id, "The computer went offline");
    state.core.close_relay_link(offline.peer_device_id);
    state.core.emit_snapshot();
}

void on_session_ready(RelaySessionState& state, const ServerControl::SessionReady& ready, Instant now)
{
    auto session_id = parse_uuid_any_form(ready.session_id);
    if (!session_id) {
        VELMORA_DEBUG(log_targets::relay, "ignored a session with an invalid id");
        return;
    }
    const auto& device_id = ready.peer_device_id;
    if (!is_group_member_key(state, device_id, ready.peer_public_key_b64)) {
        if (!state.sessions.contains(*session_id)) queue_session_refusal(state, *session_id, device_id, now);
        return;
    }
    if (state.sessions.contains(*session_id)) {
        auto pending = state.pending_opens.find(device_id);
        if (ready.request_id && pending != state.pending_opens.end()
            && pending->second.request_id == *ready.request_id)
            state.pending_opens.erase(pending);
        return;
    }
    if (auto existing = state.session_by_peer.find(device_id); existing != state.session_by_peer.end()) {
        const auto old_id = existing->second;
        close_relay_session(state, old_id, false, false, now);
    }
    if (state.sessions.size() >= session_limits.sessions) {
        queue_close_session(state, *session_id, now);
        state.pending_opens.erase(device_id);
        fail_stream_waiters(state, device_id, "Too many encrypted relay sessions");
        return;
    }
    RelaySessionEntry entry;
    entry.peer_key_text = ready.peer_public_key_b64;
    entry.stream_replies
        = full_bucket(session_limits.stream_reply_rate, session_limits.stream_reply_burst, now);
    entry.handle = std::make_shared<RelaySessionHandle>(state.session_template, device_id, *session_id);
    state.sessions.emplace(*session_id, std::move(entry));
    state.session_by_peer[device_id] = *session_id;
    state.pending_opens.erase(device_id);
    std::erase(state.open_queue, device_id);
    state.session_retries.erase(device_id);
    state.reopen_after.erase(device_id);
    auto waiters = std::exchange(state.stream_waiters[device_id], {});
    state.stream_waiters.erase(device_id);
    for (auto& waiter : waiters)
        waiter.reply.send(open_relay_stream(state, *session_id, waiter.priority));
    state.core.greet_peer(device_id);
}

void on_control(RelaySessionState& state, const ServerControl& control, Instant now)
{
    bool flush = true;
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ServerControl::PeerOnline>) {
                on_peer_online(state, value, now);
            } else if constexpr (std::is_same_v<T, ServerControl::PeerOffline>) {
                on_peer_offline(state, value);
            } else if constexpr (std::is_same_v<T, ServerControl::SessionReady>) {
                on_session_ready(state, value, now);
            } else if constexpr (std::is_same_v<T, ServerControl::SessionFailed>) {
                if (!value.request_id) return;
                auto found = std::find_if(state.pending_opens.begin(), state.pending_opens.end(),
                    [&](const auto& entry) { return entry.second.request_id == *value.request_id; });
                if (found == state.pending_opens.end()) return;
                VELMORA_DEBUG(log_targets::relay, "encrypted relay session could not open: {}", value.code);
                const auto device_id = found->first;
                fail_session_request(state, device_id, now);
            } else if constexpr (std::is_same_v<T, ServerControl::SessionClosed>) {
                auto session_id = parse_uuid_any_form(value.session_id);
                if (!session_id || !state.sessions.contains(*session_id)) return;
                VELMORA_DEBUG(log_targets::relay, "encrypted relay session closed: {}", value.code);
                close_relay_session(state, *session_id, false, true, now);
            } else if constexpr (std::is_same_v<T, ServerControl::Pong>) {
                if (value.request_id && state.pending_ping == value.request_id) {
                    state.pending_ping.reset();
                    state.relay->pong_count.fetch_add(1, std::memory_order_relaxed);
                }
            } else {
                VELMORA_DEBUG(log_targets::relay, "encrypted relay control error: {}", value.code);
                if (value.code != "rate_limited") {
                    flush = false;
                    return;
                }
                if (value.request_id) {
                    if (state.pending_ping == value.request_id) state.pending_ping.reset();
                } else if (!state.rate_limited_until) {
                    state.rate_limited_until = now + session_limits.rate_limit_pause;
                }
            }
        },
        control.value);
    if (flush) flush_relay_controls(state, now);
}

void on_frame(RelaySessionState& state, std::span<const std::uint8_t> bytes, Instant now)
{
    auto frame = parse_relay_frame(bytes);
    if (!frame) {
        VELMORA_DEBUG(log_targets::relay, "ignored an invalid encrypted relay frame");
        return;
    }
    auto found = state.sessions.find(frame->session_id);
    if (found == state.sessions.end()) return;
    auto& entry = found->second;
    if (frame->sequence <= entry.last_sequence) {
        VELMORA_DEBUG(log_targets::relay, "encrypted relay session sequence went backwards");
        close_relay_session(state, frame->session_id, true, true, now);
        return;
    }
    entry.last_sequence = frame->sequence;
    auto read = read_stream_frame(frame->payload);
    if (!read) {
        VELMORA_DEBUG(log_targets::relay, "ignored an invalid encrypted relay stream frame");
        return;
    }
    if (auto* ignored = std::get_if<IgnoredStreamFrame>(&*read)) {
        VELMORA_DEBUG(log_targets::relay, "{}", ignored->reason);
        return;
    }
    const auto& stream = std::get<StreamFrame>(*read);
    const auto& stream_id = stream.stream_id;
    switch (stream.kind) {
    case StreamFrameKind::Open: {
        if (entry.streams.contains(stream_id) || in_ring(entry, stream_id)) return;
        if (entry.streams.size() >= session_limits.streams) {
            reset_relay_stream(entry, stream_id, now);
            return;
        }
        auto opened = register_relay_stream(state, entry, stream_id, false);
        // A full or closed acceptor drops the stream, which closes it.
        (void)state.incoming_streams.try_send(
            core::IncomingRelayStream { entry.handle->peer_device_id, std::move(opened) });
        return;
    }
    case StreamFrameKind::Data: {
        auto target = entry.streams.find(stream_id);
        if (target == entry.streams.end()) {
            reset_relay_stream(entry, stream_id, now);
            return;
        }
        const bool within = target->second.receive_state->with(
            [&](StreamReceiveState& receive) { return accept_stream_data(receive, stream.body.size()); });
        if (!within) {
            VELMORA_DEBUG(log_targets::relay, "encrypted relay stream exceeded its credit");
            entry.streams.erase(target);
            forget_send_state(entry, stream_id);
            reset_relay_stream(entry, stream_id, now);
            return;
        }
        (void)target->second.bodies.try_send(
            std::vector<std::uint8_t>(stream.body.begin(), stream.body.end()));
        return;
    }
    case StreamFrameKind::Close:
        if (entry.streams.erase(stream_id) > 0) forget_send_state(entry, stream_id);
        remember_closed(entry, stream_id);
        return;
    case StreamFrameKind::Window: {
        const bool known = entry.handle->credit.with([&](SendCreditTable& table) {
            return grant_stream_credit(table, stream_id, stream.window_increment);
        });
        if (known)
            entry.handle->credit_changed.notify_all();
        else if (!entry.streams.contains(stream_id))
            reset_relay_stream(entry, stream_id, now);
        return;
    }
    }
}

} // namespace

std::chrono::seconds session_retry_delay(std::uint32_t attempt)
{
    const auto doublings = std::min(attempt == 0 ? 0u : attempt - 1, session_limits.retry_exponent_cap);
    return doubled_delay(std::chrono::seconds(1), doublings, session_limits.retry_cap);
}

std::optional<RelayEndReason> handle_relay_message(
    RelaySessionState& state, const RelayRead& read, Instant now)
{
    state.last_inbound_at = now;
    if (read.end == ReadEnd::Closed) {
        return RelayEndReason { fmt::format("encrypted relay closed the connection ({})", read.close_code),
            RelayEndKind::Closed, read.close_code, now - state.started_at };
    }
    if (read.end != ReadEnd::Message) return std::nullopt;
    const auto& message = read.message;
    if (message.text) {
        if (message.data.size() > session_limits.control_max_bytes) {
            VELMORA_DEBUG(log_targets::relay, "ignored an oversized encrypted relay control");
            return std::nullopt;
        }
        auto control = read_server_control(message.data);
        if (!control) {
            VELMORA_DEBUG(
                log_targets::relay, "ignored an encrypted relay control: {}", control.error().chain_text());
            return std::nullopt;
        }
        on_control(state, *control, now);
        return std::nullopt;
    }
    on_frame(state, { reinterpret_cast<const std::uint8_t*>(message.data.data()), message.data.size() }, now);
    return std::nullopt;
}

bool is_group_member_key(RelaySessionState& state, const std::string& device_id, const std::string& key_text)
{
    if (key_text == state.own_key_text) return false;
    const auto members = state.core.peer_keys();
    return std::any_of(members.begin(), members.end(), [&](const core::RelayPeerKey& member) {
        return member.device_id == device_id && member.public_key == key_text;
    });
}

bool needs_relay_session(RelaySessionState& state, const std::string& device_id)
{
    return is_present(state, device_id) && !state.session_by_peer.contains(device_id)
        && !state.pending_opens.contains(device_id);
}

void want_relay_session(RelaySessionState& state, const std::string& device_id, Instant now)
{
    if (needs_relay_session(state, device_id)
        && std::find(state.open_queue.begin(), state.open_queue.end(), device_id) == state.open_queue.end())
        state.open_queue.push_back(device_id);
    flush_relay_controls(state, now);
}

void fail_session_request(RelaySessionState& state, const std::string& device_id, Instant now)
{
    state.pending_opens.erase(device_id);
    fail_stream_waiters(state, device_id, "The encrypted relay session is not available");
    if (!is_present(state, device_id)) {
        state.session_retries.erase(device_id);
        return;
    }
    auto& retry = state.session_retries[device_id];
    retry.attempts = one_more_failure(retry.attempts);
    retry.next_attempt = now + session_retry_delay(retry.attempts);
}

void close_relay_session(
    RelaySessionState& state, const UuidBytes& session_id, bool send_close, bool reopen, Instant now)
{
    auto found = state.sessions.find(session_id);
    if (found == state.sessions.end()) return;
    auto entry = std::move(found->second);
    state.sessions.erase(found);
    const auto peer = entry.handle->peer_device_id;
    if (auto by_peer = state.session_by_peer.find(peer);
        by_peer != state.session_by_peer.end() && by_peer->second == session_id)
        state.session_by_peer.erase(by_peer);
    entry.handle->tear_down();
    entry.streams.clear(); // every reader sees its stream end
    if (send_close) queue_close_session(state, session_id, now);
    if (reopen && is_present(state, peer)) {
        std::uint64_t random = 0;
        state.random.fill({ reinterpret_cast<std::uint8_t*>(&random), sizeof random });
        state.reopen_after[peer] = now + session_limits.reopen_min
            + std::chrono::milliseconds(random % session_limits.reopen_spread_ms);
    }
}

void fail_stream_waiters(RelaySessionState& state, const std::string& device_id, std::string_view text)
{
    auto found = state.stream_waiters.find(device_id);
    if (found == state.stream_waiters.end()) return;
    auto waiters = std::move(found->second);
    state.stream_waiters.erase(found);
    for (auto& waiter : waiters)
        waiter.reply.send(refusal(text));
}

core::RelayStreamResult open_relay_stream(
    RelaySessionState& state, const UuidBytes& session_id, bool priority)
{
    auto found = state.sessions.find(session_id);
    if (found == state.sessions.end()) return refusal("The encrypted relay session ended");
    auto& entry = found->second;
    if (entry.streams.size() >= session_limits.streams)
        return refusal("The encrypted relay session has too many streams");
    const auto stream_id = new_uuid_v4_bytes(state.random);
    auto stream = register_relay_stream(state, entry, stream_id, priority);
    (void)push_stream_frame_paced(entry.handle, StreamFrameKind::Open, stream_id, {}, priority);
    state.relay->streams_opened.fetch_add(1, std::memory_order_relaxed);
    return std::unique_ptr<secure::RelayStream>(std::move(stream));
}

std::unique_ptr<RelayStreamEnd> register_relay_stream(
    RelaySessionState& state, RelaySessionEntry& entry, const UuidBytes& stream_id, bool priority)
{
    (void)state;
    auto [bodies, reader] = async::make_channel<std::vector<std::uint8_t>>();
    auto receive_state = std::make_shared<async::Guarded<StreamReceiveState>>();
    entry.handle->credit.with([&](SendCreditTable& table) { table.streams[stream_id] = StreamSendState {}; });
    entry.streams[stream_id] = StreamEntry { std::move(bodies), receive_state };
    return std::make_unique<RelayStreamEnd>(
        entry.handle, std::move(reader), std::move(receive_state), stream_id, priority);
}

void reset_relay_stream(RelaySessionEntry& entry, const UuidBytes& stream_id, Instant now)
{
    if (in_ring(entry, stream_id)) return;
    if (!entry.stream_replies.allows(now)) {
        const auto dropped = ++entry.dropped_stream_replies;
        if ((dropped & (dropped - 1)) == 0)
            VELMORA_DEBUG(
                log_targets::relay, "dropped {} replies to frames of unknown relay streams", dropped);
        return;
    }
    entry.stream_replies.take();
    remember_closed(entry, stream_id);
    (void)push_stream_frame_paced(entry.handle, StreamFrameKind::Close, stream_id, {}, true);
}

void forget_closed_stream(RelaySessionState& state, const UuidBytes& session_id, const UuidBytes& stream_id)
{
    auto found = state.sessions.find(session_id);
    if (found == state.sessions.end()) return;
    if (found->second.streams.erase(stream_id) > 0) remember_closed(found->second, stream_id);
}

void end_relay_sessions(RelaySessionState& state)
{
    std::vector<std::string> waiting;
    for (const auto& [device_id, waiters] : state.stream_waiters)
        waiting.push_back(device_id);
    for (const auto& device_id : waiting)
        fail_stream_waiters(state, device_id, "The Internet relay connection ended");
    for (auto& [session_id, entry] : state.sessions)
        entry.handle->tear_down();
    state.sessions.clear();
    state.session_by_peer.clear();
}

} // namespace velmora::relay
