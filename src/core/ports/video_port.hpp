#pragma once
// What the core asks of the remote view.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "model/payload/video_lease.hpp"

namespace velmora::secure {
class SecureLink;
}

namespace velmora::core {

class VideoPort {
public:
    virtual ~VideoPort() = default;

    // The viewer's stream for a lease it was granted: requests the video from the target and
    // delivers the frames until the lease ends or the stream fails.
    virtual async::Task<void> run_remote_view_stream(model::VideoLease lease) = 0;

    // The target's side, on a link whose stream request was accepted: frames of `lease` until
    // it stops being current and active, the process exits, or (over the relay) Internet video
    // is turned off, each of which is a success; a failed write is the error.
    virtual async::Task<Result<void>> stream_preview_frames(
        secure::SecureLink& link, model::VideoLease lease, bool over_relay)
    {
        (void)link;
        (void)over_relay;
        co_return fail_format("the preview of lease {} cannot be streamed here", lease.id);
    }
};

} // namespace velmora::core
