#include "network/support/synthetic_video_port.hpp"

#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "core/lease_end_texts.hpp"
#include "protocol/secure/secure_message.hpp"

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

class SyntheticVideoPort final : public core::VideoPort {
public:
    SyntheticVideoPort(std::shared_ptr<core::VideoView> core, SyntheticVideoConfig config)
        : m_core(std::move(core))
        , m_config(config)
    {
    }

    async::Task<void> run_remote_view_stream(model::VideoLease) override { co_return; }

    async::Task<Result<void>> stream_preview_frames(
        secure::SecureLink& link, model::VideoLease lease, bool over_relay) override
    {
        core::VideoView& core = *m_core;
        for (std::uint64_t frame_id = 1;; ++frame_id) {
            if (core.exiting() || !core.holds_lease(lease.id, core::LeaseHold::Active))
                co_return Result<void> {};
            if (over_relay && !core.internet_video_allowed()) {
                std::string reason(core::lease_end_internet_video_off);
                co_await core.end_video_lease(std::move(reason));
                co_return Result<void> {};
            }
            const protocol::WireMessage frame { protocol::VideoFrameMessage { lease.id, lease.targetDeviceId,
                frame_id, epoch_millis_now(), m_config.width, m_config.height, synthetic_image(frame_id) } };
            if (auto sent = co_await secure::send_secure_message(link, frame); !sent) co_return sent;
            (void)core.count_frame_sent();
            co_await async::sleep_for(m_config.frame_interval);
        }
    }

private:
    std::shared_ptr<core::VideoView> m_core;
    SyntheticVideoConfig m_config;
};

} // namespace

std::shared_ptr<core::VideoPort> make_synthetic_video_port(
    std::shared_ptr<core::VideoView> core, SyntheticVideoConfig config)
{
    return std::make_shared<SyntheticVideoPort>(std::move(core), config);
}

} // namespace velmora::network
