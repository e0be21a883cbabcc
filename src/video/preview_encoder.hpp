#pragma once
// Preview pictures: scaled down to the quality's width and encoded as JPEG.

#include "base/error.hpp"
#include "model/settings.hpp"
#include "video/frames.hpp"

#include <cstdint>
#include <span>

namespace velmora::video {

// The size a picture is encoded at: wider than the profile's width scales down to it (height
// round(W * h / w), at least 1); anything else stays as it is.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
PictureSize preview_size(std::uint32_t width, std::uint32_t height, model::VideoQuality quality);

// `rgba` holds at least width * height * 4 bytes (callers check; see encode_captured_frame).
Result<EncodedFrame> encode_preview_jpeg(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, model::VideoQuality quality);

// Checks the frame's buffer against its size, then encodes it.
Result<EncodedFrame> encode_captured_frame(const RealtimeFrame& frame, model::VideoQuality quality);

} // namespace velmora::video
