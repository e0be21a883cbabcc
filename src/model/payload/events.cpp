#include "model/payload/events.hpp"

#include "base/base64.hpp"

#include <utility>

namespace velmora::model {

VideoFrameEvent make_video_frame_event(std::string leaseId, std::string targetDeviceId, std::uint64_t frameId,
    std::uint64_t capturedAtMs, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> jpeg)
{
    return VideoFrameEvent { std::move(leaseId), std::move(targetDeviceId), frameId, capturedAtMs, width,
        height, base64_standard_encode(jpeg) };
}

} // namespace velmora::model
