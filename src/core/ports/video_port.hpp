#pragma once
// What the core asks of the remote view.

#include "base/async/task.hpp"
#include "model/payload/video_lease.hpp"

namespace velmora::core {

class VideoPort {
public:
    virtual ~VideoPort() = default;

    // The viewer's stream for a lease it was granted: requests the video from the target and
    // delivers the frames until the lease ends or the stream fails.
    virtual async::Task<void> run_remote_view_stream(model::VideoLease lease) = 0;
};

} // namespace velmora::core
