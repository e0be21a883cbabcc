#pragma once
// What the remote view reads of the core and tells it. Built over the core's weak handle
// before the core exists, so it never prolongs the core's life: each call finds the core or
// does nothing, and a read then answers as for an exiting core that holds no lease.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/core_handle.hpp"
#include "core/ports/video_link_opener.hpp"
#include "model/settings.hpp"
#include "protocol/wire/video_messages.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::core {

// Which hold of a lease counts: granted at all, or granted and streaming.
enum class LeaseHold { Granted, Active };

class VideoView {
public:
    virtual ~VideoView() = default;

    // True once the core exits, and when there is no core.
    virtual bool exiting() const = 0;
    // The lease shown now is `lease_id`, held as `hold` asks.
    virtual bool holds_lease(std::string_view lease_id, LeaseHold hold) const = 0;
    // The group's policy allows video through the relay.
    virtual bool internet_video_allowed() const = 0;
    // This computer's quality setting, read afresh.
    virtual model::VideoQuality video_quality() const = 0;
    // Counts a sent frame; the count before it.
    virtual std::uint64_t count_frame_sent() = 0;

    // The lease ends with `reason` (core/lease_end.hpp).
    virtual async::Task<void> end_video_lease(std::string reason) = 0;
    // A frame the target sent for the held lease (core/video_link_messages.hpp).
    virtual Result<void> deliver_video_frame(
        std::string_view peer_id, const protocol::VideoFrameMessage& frame)
        = 0;
    // The lease whose frames stream through this process now, and its end.
    virtual void set_active_stream(std::string lease_id) = 0;
    virtual void end_active_stream(std::string_view lease_id) = 0;
    virtual void set_last_error(std::string text) = 0;
    // A link for video to `target`, opened by `open_link` for this core.
    virtual async::Task<Result<OpenedVideoLink>> open_link(
        const VideoLinkOpener& open_link, std::string target)
        = 0;
};

// Over the core that `core` holds (or will hold).
std::shared_ptr<VideoView> make_video_view(std::shared_ptr<const CoreHandle> core);

} // namespace velmora::core
