#include "video/viewer_stream.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/lease_end_texts.hpp"
#include "protocol/secure/secure_message.hpp"

#include <optional>

namespace velmora::video {

namespace {

constexpr std::chrono::milliseconds revocation_grace { 500 };
constexpr std::chrono::milliseconds revocation_grace_step { 25 };

async::Task<Result<void>> await_stream_start(secure::SecureLink& link, const model::VideoLease& lease)
{
    VELMORA_CO_TRY_ASSIGN(auto answer, co_await secure::read_secure_message(link));
    if (!answer) co_return fail("screen-sharing computer closed before the stream started");
    const auto* start = std::get_if<protocol::VideoStreamStartMessage>(&*answer);
    if (!start || start->lease_id != lease.id || start->target_device_id != lease.targetDeviceId)
        co_return fail("screen-sharing computer sent an unexpected response");
    co_return Result<void> {};
}

async::Task<Result<void>> receive_frames(
    core::VideoView& core, OpenedVideoLink& opened, const model::VideoLease& lease)
{
    // Every frame is reassembled in one block, which goes when the stream ends.
    secure::MessageBuffer received;
    for (;;) {
        VELMORA_CO_TRY_ASSIGN(
            auto message, co_await secure::read_secure_message(opened.link, secure::ReadLimits {}, received));
        if (!message) co_return fail("screen-sharing computer closed the video stream");
        // A lease that ended or was replaced ends the stream quietly; the message is dropped.
        if (!core.holds_lease(lease.id, core::LeaseHold::Active)) co_return Result<void> {};
        if (opened.over_relay && !core.internet_video_allowed()) {
            co_await core.end_video_lease(std::string(core::lease_end_internet_video_off));
            co_return Result<void> {};
        }
        const auto* frame = std::get_if<protocol::VideoFrameMessage>(&*message);
        if (!frame) co_return fail("screen-sharing computer sent unexpected stream data");
        VELMORA_CO_TRY(core.deliver_video_frame(lease.targetDeviceId, *frame));
    }
}

async::Task<Result<void>> view_stream(core::VideoView& core, const model::VideoLease& lease,
    std::optional<OpenedVideoLink>& opened, const VideoLinkOpener& open_link)
{
    VELMORA_CO_TRY_ASSIGN(OpenedVideoLink link, co_await core.open_link(open_link, lease.targetDeviceId));
    opened.emplace(std::move(link));
    if (opened->over_relay) core.set_active_stream(lease.id);
    const protocol::WireMessage request { protocol::VideoStreamRequestMessage {
        lease.id, lease.targetDeviceId } };
    VELMORA_CO_TRY(co_await secure::send_secure_message(opened->link, request));
    VELMORA_CO_TRY(co_await await_stream_start(opened->link, lease));
    co_return co_await receive_frames(core, *opened, lease);
}

} // namespace

async::Task<void> run_remote_view_stream(
    core::VideoView& core, model::VideoLease lease, const VideoLinkOpener& open_link)
{
    std::optional<OpenedVideoLink> opened;
    Result<void> ended = co_await view_stream(core, lease, opened, open_link);
    if (opened) opened->link.close();
    core.end_active_stream(lease.id);
    if (ended) {
        VELMORA_DEBUG(log_targets::video, "remote view {} ended", lease.id);
        co_return;
    }
    VELMORA_DEBUG(log_targets::video, "remote view {} ended: {}", lease.id, ended.error());
    // An error after the lease has gone or been replaced is nobody's concern any more. A
    // revocation reaches the streamed computer and this one on separate links, so the stream
    // may close a moment before the revocation arrives here: give it that moment.
    for (auto waited = std::chrono::milliseconds(0); core.holds_lease(lease.id, core::LeaseHold::Granted);
         waited += revocation_grace_step) {
        if (waited >= revocation_grace) break;
        co_await async::sleep_for(revocation_grace_step);
    }
    if (!core.holds_lease(lease.id, core::LeaseHold::Granted)) co_return;
    core.set_last_error("Remote view stopped: " + ended.error().chain_text());
    co_await core.end_video_lease(std::string(core::lease_end_video_ended));
}

} // namespace velmora::video
