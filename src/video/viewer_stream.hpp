#pragma once
// The viewing computer's side of a remote view: a video link to the lease's target, the
// stream request, then every frame through deliver_video_frame until the lease ends or the
// stream fails. A failure while the lease is still current becomes the notice "Remote view
// stopped: ..." and ends the lease.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/ports/video_link_opener.hpp"
#include "core/video_view.hpp"
#include "model/payload/video_lease.hpp"

#include <memory>

namespace velmora::video {

using core::OpenedVideoLink;
using core::VideoLinkOpener;

async::Task<void> run_remote_view_stream(
    core::VideoView& core, model::VideoLease lease, const VideoLinkOpener& open_link);

} // namespace velmora::video
