#pragma once
// The streamed computer's side of a remote view: on a link whose stream request was accepted,
// JPEG pictures of the display under the pointer, paced by this computer's own quality, until
// the lease stops being current and active, the process exits, the group forbids video over
// the relay, a send fails or capturing keeps failing.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/video_view.hpp"
#include "model/payload/video_lease.hpp"
#include "platform/screen_capture.hpp"
#include "protocol/secure/secure_link.hpp"
#include "video/video_config.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora::video {

struct PreviewStreamConfig {
    // How long a pass waits for the real-time capture before it falls back to one-shot pictures
    // for the rest of the stream.
    std::chrono::milliseconds realtime_frame_wait { 750 };
    // After a failed capture or encode, before the next pass.
    std::chrono::milliseconds failure_retry { 180 };
    // Consecutive failures that end the stream.
    std::uint8_t failures_to_end = 8;
    // The least time between pass starts, by quality (fastest, balanced, sharp).
    std::array<std::chrono::milliseconds, 3> frame_intervals {
        quality_profile(model::VideoQuality::Fastest).frame_interval,
        quality_profile(model::VideoQuality::Balanced).frame_interval,
        quality_profile(model::VideoQuality::Sharp).frame_interval
    };
    CaptureConfig capture;

    std::chrono::milliseconds frame_interval(model::VideoQuality quality) const
    {
        return frame_intervals[static_cast<std::size_t>(quality)];
    }
};

struct PreviewStreamServices {
    std::shared_ptr<platform::ScreenCapture> capture;
    // Captures, encodes and the capture start-up run here, never on the runtime's workers.
    async::Executor blocking;
    PreviewStreamConfig config;
};

async::Task<Result<void>> stream_preview_frames(core::VideoView& core, secure::SecureLink& link,
    model::VideoLease lease, bool over_relay, const PreviewStreamServices& services);

} // namespace velmora::video
