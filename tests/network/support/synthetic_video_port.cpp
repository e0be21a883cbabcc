#include "network/support/synthetic_video_port.hpp"

#include "base/async/timeout.hpp"
#include "base/clock.hpp"
#include "core/app_core.hpp"
#include "core/group_policy.hpp"
#include "core/lease_end.hpp"
#include "protocol/secure/secure_message.hpp"

namespace velmora::network {

namespace {

bool streams_lease(core::AppCore& core, const std::string& lease_id)
{
    return core.leases().runtime().with_read([&](const core::RuntimeState& state) {
        return state.video_lease && state.video_lease->id == lease_id && state.video_lease->active;
    });
}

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
    explicit SyntheticVideoPort(SyntheticVideoConfig config)
        : m_config(config)
    {
    }

    async::Task<void> run_remote_view_stream(model::VideoLease) override { co_return; }

    async::Task<Result<void>> stream_preview_frames(
        core::AppCore& core, secure::SecureLink& link, model::VideoLease lease, bool over_relay) override
    {
        for (std::uint64_t frame_id = 1;; ++frame_id) {
            if (core.is_exiting() || !streams_lease(core, lease.id)) co_return Result<void> {};
            if (over_relay && !core::group_internet_policy(core).video) {
                std::string reason(core::lease_end_internet_video_off);
                co_await core::end_video_lease(core, std::move(reason));
                co_return Result<void> {};
            }
            const protocol::WireMessage frame { protocol::VideoFrameMessage { lease.id, lease.targetDeviceId,
                frame_id, epoch_millis_now(), m_config.width, m_config.height, synthetic_image(frame_id) } };
            if (auto sent = co_await secure::send_secure_message(link, frame); !sent) co_return sent;
            core.counters().video_frames_sent.fetch_add(1, std::memory_order_relaxed);
            co_await async::sleep_for(m_config.frame_interval);
        }
    }

private:
    SyntheticVideoConfig m_config;
};

} // namespace

std::shared_ptr<core::VideoPort> make_synthetic_video_port(SyntheticVideoConfig config)
{
    return std::make_shared<SyntheticVideoPort>(config);
}

} // namespace velmora::network
