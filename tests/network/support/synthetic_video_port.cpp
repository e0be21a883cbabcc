#include "network/support/synthetic_video_port.hpp"

#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "core/lease_end_texts.hpp"
#include "protocol/secure/secure_message.hpp"
#include "support/recording_ports.hpp"

namespace velmora::network {

namespace {

// JPEG start and end markers around a pattern that changes with every frame.
std::vector<std::uint8_t> synthetic_image(std::uint64_t frame_id)
{
    std::vector<std::uint8_t> bytes { 0xFF, 0xD8 };
    for (std::uint8_t i = 0; i < 16; ++i)
        bytes.push_back(static_cast<std::uint8_t>(frame_id + i));
    bytes.insert(bytes.end(), { 0xFF, 0xD9 });
    return bytes;
}

async::Task<Result<void>> stream_synthetic_frames(std::shared_ptr<core::VideoView> view,
    SyntheticVideoConfig config, secure::SecureLink& link, model::VideoLease lease, bool over_relay)
{
    core::VideoView& core = *view;
    for (std::uint64_t frame_id = 1;; ++frame_id) {
        if (core.exiting() || !core.holds_lease(lease.id, core::LeaseHold::Active)) co_return Result<void> {};
        if (over_relay && !core.internet_video_allowed()) {
            std::string reason(core::lease_end_internet_video_off);
            co_await core.end_video_lease(std::move(reason));
            co_return Result<void> {};
        }
        const protocol::WireMessage frame { protocol::VideoFrameMessage { lease.id, lease.targetDeviceId,
            frame_id, epoch_millis_now(), config.width, config.height, synthetic_image(frame_id) } };
        if (auto sent = co_await secure::send_secure_message(link, frame); !sent) co_return sent;
        (void)core.count_frame_sent();
        co_await async::sleep_for(config.frame_interval);
    }
}

} // namespace

std::shared_ptr<core::VideoPort> make_synthetic_video_port(
    std::shared_ptr<core::VideoView> core, SyntheticVideoConfig config)
{
    auto port = std::make_shared<testing::RecordingVideoPort>();
    port->stream_with(
        [core = std::move(core), config](secure::SecureLink& link, model::VideoLease lease, bool over_relay) {
            return stream_synthetic_frames(core, config, link, std::move(lease), over_relay);
        });
    return port;
}

} // namespace velmora::network
