#include "core/video_link_messages.hpp"

#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "core/core_accessors.hpp"
#include "core/group_policy.hpp"
#include "core/trust.hpp"
#include "core/video_frame_rate.hpp"
#include "core/video_leases.hpp"
#include "model/payload/payload_json.hpp"
#include "protocol/secure/secure_message.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace velmora::core {

namespace {

std::optional<model::VideoLease> current_lease(AppCore& core)
{
    return core.leases().runtime().with_read([](const RuntimeState& state) { return state.video_lease; });
}

bool internet_video_refused(AppCore& core, const LinkPeer& peer)
{
    return peer.over_relay && !group_internet_policy(core).video;
}

bool is_group_member(AppCore& core, std::string_view id)
{
    return core.group().with([&](const model::PersistedState& state) {
        return state.group
            && std::ranges::any_of(state.group->state.members,
                [&](const model::GroupMember& member) { return member.id == id; });
    });
}

void clear_stream_lease(AppCore& core, std::string_view lease_id)
{
    core.leases().end_active_stream(lease_id);
}

async::Task<Result<void>> on_proposal(
    AppCore& core, const LinkPeer& peer, protocol::LeaseProposalMessage proposal)
{
    if (proposal.viewer_device_id != peer.peer_id
        || !is_trusted_member_key(core, proposal.viewer_device_id, peer.static_key)
        || !is_group_member(core, proposal.target_device_id)) {
        co_return fail("untrusted remote-view proposal");
    }
    co_await grant_video_lease(core, std::move(proposal.proposal_id), std::move(proposal.viewer_device_id),
        std::move(proposal.target_device_id));
    co_return Result<void> {};
}

Result<void> on_granted(AppCore& core, const LinkPeer& peer, model::VideoLease lease)
{
    VELMORA_DEBUG(log_targets::network, "received remote-view lease {} from {} for viewer {} and target {}",
        lease.id, peer.peer_id, lease.viewerDeviceId, lease.targetDeviceId);
    const auto coordinator = lease_coordinator(core);
    if (!coordinator || *coordinator != peer.peer_id)
        return fail("remote-view lease was not issued by the group coordinator");
    VELMORA_DEBUG(log_targets::network, "accepted remote-view lease {}", lease.id);
    apply_video_lease(core, std::move(lease));
    return {};
}

Result<void> on_revoked(AppCore& core, const LinkPeer& peer, const protocol::LeaseRevokedMessage& revoked)
{
    const auto lease = current_lease(core);
    const bool allowed = lease
        && (lease->targetDeviceId == peer.peer_id || lease->viewerDeviceId == peer.peer_id
            || lease_coordinator(core) == peer.peer_id);
    if (!allowed) return fail("untrusted remote-view revocation");
    revoke_video_lease(core, revoked.lease_id);
    return {};
}

async::Task<Result<void>> on_probe(
    AppCore& core, const LinkPeer& peer, secure::SecureLink& link, protocol::VideoPathProbeMessage probe)
{
    if (internet_video_refused(core, peer)) co_return fail("video over the Internet is turned off");
    const protocol::WireMessage ready { protocol::VideoPathReadyMessage { std::move(probe.probe_id) } };
    co_return co_await secure::send_secure_message(link, ready);
}

// The coordinator's grant and the viewer's request travel on different links, so the request
// can come first; it waits a moment for the lease it names. Polled: a grant is rare.
async::Task<std::optional<model::VideoLease>> lease_for_request(AppCore& core, const std::string& lease_id)
{
    auto lease = current_lease(core);
    if (lease && lease->id == lease_id) co_return lease;
    VELMORA_DEBUG(log_targets::network, "video stream request for lease {} came before its grant", lease_id);
    const auto deadline = async::TimerClock::now() + core.config().stream_request_grant_wait;
    while (!core.is_exiting() && async::TimerClock::now() < deadline) {
        co_await async::sleep_for(core.config().stream_request_grant_poll);
        lease = current_lease(core);
        if (lease && lease->id == lease_id) co_return lease;
    }
    co_return lease;
}

async::Task<Result<void>> on_stream_request(AppCore& core, const LinkPeer& peer, secure::SecureLink& link,
    protocol::VideoStreamRequestMessage request)
{
    if (internet_video_refused(core, peer)) co_return fail("video over the Internet is turned off");
    const auto lease = co_await lease_for_request(core, request.lease_id);
    if (!lease || lease->id != request.lease_id || lease->viewerDeviceId != peer.peer_id
        || lease->targetDeviceId != request.target_device_id
        || request.target_device_id != device_identity(core).id) {
        co_return fail("unexpected video stream request");
    }
    VELMORA_DEBUG(log_targets::network, "accepted outbound-viewer stream request for lease {}", lease->id);
    if (peer.over_relay) core.leases().set_active_stream(lease->id);

    const protocol::WireMessage start { protocol::VideoStreamStartMessage {
        lease->id, lease->targetDeviceId } };
    Result<void> streamed = co_await secure::send_secure_message(link, start);
    if (streamed)
        streamed = co_await core.ports().video->stream_preview_frames(link, *lease, peer.over_relay);
    // Whatever link set it: the stream of this lease is over.
    clear_stream_lease(core, lease->id);
    link.close();
    co_return streamed;
}

Result<void> on_stream_start(
    AppCore& core, const LinkPeer& peer, const protocol::VideoStreamStartMessage& start)
{
    const auto lease = current_lease(core);
    if (start.target_device_id == peer.peer_id && lease && lease->id == start.lease_id
        && lease->targetDeviceId == start.target_device_id) {
        return {};
    }
    return fail("unexpected video stream");
}

} // namespace

async::Task<Result<void>> handle_video_link_message(
    std::shared_ptr<AppCore> core, LinkPeer peer, secure::SecureLink& link, protocol::WireMessage message)
{
    if (auto* proposal = std::get_if<protocol::LeaseProposalMessage>(&message))
        co_return co_await on_proposal(*core, peer, std::move(*proposal));
    if (auto* lease = std::get_if<model::VideoLease>(&message))
        co_return on_granted(*core, peer, std::move(*lease));
    if (auto* revoked = std::get_if<protocol::LeaseRevokedMessage>(&message))
        co_return on_revoked(*core, peer, *revoked);
    if (auto* probe = std::get_if<protocol::VideoPathProbeMessage>(&message))
        co_return co_await on_probe(*core, peer, link, std::move(*probe));
    if (auto* request = std::get_if<protocol::VideoStreamRequestMessage>(&message))
        co_return co_await on_stream_request(*core, peer, link, std::move(*request));
    if (auto* start = std::get_if<protocol::VideoStreamStartMessage>(&message))
        co_return on_stream_start(*core, peer, *start);
    if (auto* frame = std::get_if<protocol::VideoFrameMessage>(&message))
        co_return deliver_video_frame(*core, peer.peer_id, *frame);
    co_return fail(unhandled_kind_error(protocol::wire_message_kind(message)));
}

Result<void> deliver_video_frame(
    AppCore& core, std::string_view peer_id, const protocol::VideoFrameMessage& frame)
{
    if (frame.target_device_id != peer_id) return fail("video source did not match secure channel");
    const std::string own_id = device_identity(core).id;
    const std::uint64_t wall_ms = epoch_millis_now();
    const std::uint32_t latency = frame_latency_ms(wall_ms, frame.captured_at_ms);
    // The rate is measured on the monotonic clock, so a wall-clock step does not skew it.
    const auto frame_at_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(core.services().clock.now().time_since_epoch())
            .count());
    const bool delivered = core.leases().runtime().with_write([&](RuntimeState& state) {
        auto& lease = state.video_lease;
        if (!lease || lease->id != frame.lease_id || lease->targetDeviceId != frame.target_device_id
            || lease->viewerDeviceId != own_id) {
            return false;
        }
        lease->latencyMs = latency;
        lease->fps = next_frame_rate(lease->fps, state.previous_frame_at_ms, frame_at_ms);
        state.previous_frame_at_ms = frame_at_ms;
        return true;
    });
    if (!delivered) return {};
    core.counters().last_video_frame_at_ms.store(wall_ms, std::memory_order_relaxed);
    const std::uint64_t before
        = core.counters().video_frames_received.fetch_add(1, std::memory_order_relaxed);
    if (before == 0 || (before + 1) % 30 == 0) {
        VELMORA_INFO(log_targets::video, "remote view received frame {} ({}x{}, {} bytes, {} ms)",
            frame.frame_id, frame.width, frame.height, frame.jpeg.size(), latency);
    }
    const model::VideoFrameEvent event = model::make_video_frame_event(frame.lease_id, frame.target_device_id,
        frame.frame_id, frame.captured_at_ms, frame.width, frame.height, frame.jpeg);
    core.ports().shell->emit_event(model::video_frame_event, model::video_frame_json(event));
    return {};
}

} // namespace velmora::core
