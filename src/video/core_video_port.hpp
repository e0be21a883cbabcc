#pragma once
// The remote view as the core's port: the outbound stream on an accepted link and the
// viewer's stream for a granted lease, over one screen capture.

#include "core/app_core.hpp"
#include "core/ports/video_port.hpp"
#include "video/preview_stream.hpp"
#include "video/viewer_stream.hpp"

#include <memory>

namespace velmora::video {

class CoreVideoPort final : public core::VideoPort {
public:
    CoreVideoPort(PreviewStreamServices stream, VideoLinkOpener open_link);

    // The core this port serves, once started; until then a viewer's stream does nothing.
    void attach(const std::shared_ptr<core::AppCore>& core);

    async::Task<void> run_remote_view_stream(model::VideoLease lease) override;
    async::Task<Result<void>> stream_preview_frames(
        core::AppCore& core, secure::SecureLink& link, model::VideoLease lease, bool over_relay) override;

private:
    PreviewStreamServices m_stream;
    VideoLinkOpener m_open_link;
    std::weak_ptr<core::AppCore> m_core;
};

} // namespace velmora::video
