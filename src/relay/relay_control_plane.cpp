#include "relay/relay_control_plane.hpp"

#include "base/log.hpp"
#include "relay/relay_sessions.hpp"
#include "relay/sign_in_messages.hpp"
#include "relay/uuid_forms.hpp"

#include <algorithm>

namespace velmora::relay {
namespace {

std::optional<std::string> present_key(RelaySessionState& state, const std::string& device_id)
{
    return state.presence->key_of(device_id);
}

bool is_member_pair(
    const std::vector<core::RelayPeerKey>& members, const std::string& id, const std::string& key)
{
    return std::any_of(members.begin(), members.end(),
        [&](const core::RelayPeerKey& member) { return member.device_id == id && member.public_key == key; });
}

} // namespace

void send_control(RelaySessionState& state, const ClientControl& control)
{
    auto text = encode_client_control(control);
    if (!text) return;
    RelayWriterItem item;
    item.kind = RelayWriterItem::Kind::Control;
    item.text = std::move(*text);
    (void)state.session_template.queues->push(std::move(item), true);
}

void sync_relay_peers(RelaySessionState& state, bool forced, Instant now)
{
    const auto members = state.core.peer_keys();
    std::vector<std::string> peers;
    for (const auto& member : members) {
        if (member.public_key == state.own_key_text || !decode_relay_key(member.public_key)) continue;
        if (std::find(peers.begin(), peers.end(), member.public_key) != peers.end()) continue;
        peers.push_back(member.public_key);
    }
    std::sort(peers.begin(), peers.end());
    if (peers.size() > state.peer_cap) peers.resize(state.peer_cap);

    if (forced || !state.last_peers || *state.last_peers != peers) {
        state.last_peers = peers;
        state.control_queue.push_back(ClientControl { ClientControl::SetPeers { std::move(peers) } });
        flush_relay_controls(state, now);
    }

    // Computers that left the group lose their presence, their requests, their link, their sessions.
    std::vector<std::string> outsiders;
    for (const auto& [id, key] : state.presence->members())
        if (!is_member_pair(members, id, key)) outsiders.push_back(id);
    for (const auto& id : outsiders) {
        state.presence->remove(id);
        forget_relay_peer(state, id, "The computer is no longer in this group");
        state.core.close_relay_link(id);
        state.core.emit_snapshot();
    }
    std::vector<UuidBytes> stale;
    for (const auto& [session_id, entry] : state.sessions)
        if (!is_member_pair(members, entry.handle->peer_device_id, entry.peer_key_text))
            stale.push_back(session_id);
    for (const auto& session_id : stale)
        close_relay_session(state, session_id, true, false, now);
}

void flush_relay_controls(RelaySessionState& state, Instant now)
{
    while (!state.control_queue.empty()) {
        if (!state.control_bucket.allows(now)) return;
        state.control_bucket.take();
        auto control = std::move(state.control_queue.front());
        state.control_queue.pop_front();
        if (auto* close = std::get_if<ClientControl::CloseSession>(&control.value)) {
            if (auto id = parse_uuid_any_form(close->session_id))
                state.recently_closed.emplace_back(*id, now);
        }
        send_control(state, control);
    }
    while (!state.open_queue.empty()) {
        const auto device_id = state.open_queue.front();
        if (!needs_relay_session(state, device_id)) {
            state.open_queue.pop_front();
            continue;
        }
        if (!state.open_bucket.allows(now)) return;
        if (!state.control_bucket.allows(now)) return;
        state.control_bucket.take();
        state.open_bucket.take();
        state.open_queue.pop_front();
        auto key = present_key(state, device_id);
        if (!key) continue;
        auto request_id = new_uuid_v4(state.random);
        send_control(state, ClientControl { ClientControl::OpenSession { request_id, std::move(*key) } });
        state.pending_opens[device_id] = PendingOpen { std::move(request_id),
            now + std::chrono::duration_cast<Instant::duration>(state.timings.open_session_pending) };
    }
    // Refusals last: a flood of them never holds back a member's session.
    while (!state.refusals.empty()) {
        if (!state.control_bucket.allows(now)) return;
        state.control_bucket.take();
        SessionRefusal refusal = std::move(state.refusals.front());
        state.refusals.pop_front();
        state.recently_closed.emplace_back(refusal.session_id, now);
        send_control(state, ClientControl { ClientControl::CloseSession { uuid_text(refusal.session_id) } });
    }
}

void queue_session_refusal(
    RelaySessionState& state, const UuidBytes& session_id, const std::string& peer_device_id, Instant now)
{
    const bool pending = std::any_of(state.refusals.begin(), state.refusals.end(),
        [&](const SessionRefusal& refusal) { return refusal.peer_device_id == peer_device_id; });
    if (pending || state.refusals.size() >= session_limits.pending_refusals) {
        const auto dropped = ++state.dropped_refusals;
        // Counted always, logged at each power of two: a flood must not flood the log as well.
        if ((dropped & (dropped - 1)) == 0)
            VELMORA_DEBUG(log_targets::relay,
                "dropped {} refusals of relay sessions for computers outside the group", dropped);
        return;
    }
    state.refusals.push_back(SessionRefusal { session_id, peer_device_id });
    flush_relay_controls(state, now);
}

void send_relay_ping(RelaySessionState& state, Instant now, Instant answer_deadline)
{
    auto request_id = new_uuid_v4(state.random);
    state.pending_ping = request_id;
    state.ping_deadline = answer_deadline;
    state.next_ping_at = now + std::chrono::duration_cast<Instant::duration>(state.ping_interval);
    // A ping takes a token when there is one, but never waits for it.
    if (state.control_bucket.allows(now)) state.control_bucket.take();
    send_control(state, ClientControl { ClientControl::Ping { std::move(request_id) } });
}

void forget_relay_peer(RelaySessionState& state, const std::string& device_id, std::string_view reason)
{
    state.pending_opens.erase(device_id);
    std::erase(state.open_queue, device_id);
    state.session_retries.erase(device_id);
    state.reopen_after.erase(device_id);
    fail_stream_waiters(state, device_id, reason);
}

void queue_close_session(RelaySessionState& state, const UuidBytes& session_id, Instant now)
{
    state.control_queue.push_back(ClientControl { ClientControl::CloseSession { uuid_text(session_id) } });
    flush_relay_controls(state, now);
}

void retry_after_rate_limit(RelaySessionState& state, Instant now)
{
    // A close sent 5 s ago or earlier is not sent again.
    std::erase_if(state.recently_closed,
        [&](const auto& entry) { return now - entry.second >= session_limits.close_memory; });
    if (!state.rate_limited_until || now < *state.rate_limited_until) return;
    state.rate_limited_until.reset();
    auto closed = std::exchange(state.recently_closed, {});
    sync_relay_peers(state, true, now);
    for (const auto& [session_id, sent] : closed) {
        (void)sent;
        queue_close_session(state, session_id, now);
    }
}

} // namespace velmora::relay
