#pragma once
// The remote view as the core's port: the outbound stream on an accepted link and the
// viewer's stream for a granted lease, over one screen capture.

#include "core/ports/video_port.hpp"
#include "core/video_view.hpp"
#include "video/preview_stream.hpp"
#include "video/viewer_stream.hpp"

#include <memory>

namespace velmora::video {

class CoreVideoPort final : public core::VideoPort {
public:
    // `core` is the view of the core this port serves; until the core exists a viewer's stream
    // does nothing.
    CoreVideoPort(
        std::shared_ptr<core::VideoView> core, PreviewStreamServices stream, VideoLinkOpener open_link);

    async::Task<void> run_remote_view_stream(model::VideoLease lease) override;
    async::Task<Result<void>> stream_preview_frames(
        secure::SecureLink& link, model::VideoLease lease, bool over_relay) override;

private:
    std::shared_ptr<core::VideoView> m_core;
    PreviewStreamServices m_stream;
    VideoLinkOpener m_open_link;
};

} // namespace velmora::video
