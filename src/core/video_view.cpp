#include "core/video_view.hpp"

#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/group_policy.hpp"
#include "core/lease_end.hpp"
#include "core/status_texts.hpp"
#include "core/video_link_messages.hpp"

namespace velmora::core {

namespace {

constexpr std::string_view no_core_text = "the remote view has no core";

class CoreVideoView final : public VideoView {
public:
    explicit CoreVideoView(std::shared_ptr<const CoreHandle> core)
        : m_core(std::move(core))
    {
    }

    bool exiting() const override
    {
        auto core = m_core->lock();
        return !core || core->is_exiting();
    }

    bool holds_lease(std::string_view lease_id, LeaseHold hold) const override
    {
        auto core = m_core->lock();
        if (!core) return false;
        return core->leases().runtime().with_read([&](const RuntimeState& state) {
            return state.video_lease && state.video_lease->id == lease_id
                && (hold == LeaseHold::Granted || state.video_lease->active);
        });
    }

    bool internet_video_allowed() const override
    {
        auto core = m_core->lock();
        return core && group_internet_policy(*core).video;
    }

    model::VideoQuality video_quality() const override
    {
        auto core = m_core->lock();
        return core ? effective_settings(*core).videoQuality : model::AppSettings {}.videoQuality;
    }

    std::uint64_t count_frame_sent() override
    {
        auto core = m_core->lock();
        return core ? core->counters().video_frames_sent.fetch_add(1, std::memory_order_relaxed) : 0;
    }

    async::Task<void> end_video_lease(std::string reason) override
    {
        // Held across the end, which waits for the lease's links.
        auto core = m_core->lock();
        if (!core) co_return;
        co_await core::end_video_lease(*core, std::move(reason));
    }

    Result<void> deliver_video_frame(
        std::string_view peer_id, const protocol::VideoFrameMessage& frame) override
    {
        auto core = m_core->lock();
        if (!core) return fail(no_core_text);
        return core::deliver_video_frame(*core, peer_id, frame);
    }

    void set_active_stream(std::string lease_id) override
    {
        if (auto core = m_core->lock()) core->leases().set_active_stream(std::move(lease_id));
    }

    void end_active_stream(std::string_view lease_id) override
    {
        if (auto core = m_core->lock()) core->leases().end_active_stream(lease_id);
    }

    void set_last_error(std::string text) override
    {
        if (auto core = m_core->lock()) core::set_last_error(*core, std::move(text));
    }

    async::Task<Result<OpenedVideoLink>> open_link(
        const VideoLinkOpener& open_link, std::string target) override
    {
        auto core = m_core->lock();
        if (!core) co_return fail(no_core_text);
        co_return co_await open_link(std::move(core), std::move(target));
    }

private:
    std::shared_ptr<const CoreHandle> m_core;
};

} // namespace

std::shared_ptr<VideoView> make_video_view(std::shared_ptr<const CoreHandle> core)
{
    return std::make_shared<CoreVideoView>(std::move(core));
}

} // namespace velmora::core
