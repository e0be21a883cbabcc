#include "video/core_video_port.hpp"

#include "core/app_core.hpp"

namespace velmora::video {

CoreVideoPort::CoreVideoPort(
    std::shared_ptr<const core::CoreHandle> core, PreviewStreamServices stream, VideoLinkOpener open_link)
    : m_core(std::move(core))
    , m_stream(std::move(stream))
    , m_open_link(std::move(open_link))
{
}

async::Task<void> CoreVideoPort::run_remote_view_stream(model::VideoLease lease)
{
    auto core = m_core->lock();
    if (!core) co_return;
    co_await video::run_remote_view_stream(std::move(core), std::move(lease), m_open_link);
}

async::Task<Result<void>> CoreVideoPort::stream_preview_frames(
    core::AppCore& core, secure::SecureLink& link, model::VideoLease lease, bool over_relay)
{
    co_return co_await video::stream_preview_frames(core, link, std::move(lease), over_relay, m_stream);
}

} // namespace velmora::video
