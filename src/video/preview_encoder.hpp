#pragma once
// Preview pictures: scaled down to the quality's width and encoded as JPEG.

#include "base/error.hpp"
#include "model/settings.hpp"
#include "video/catmull_rom_scale.hpp"
#include "video/frames.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velmora::video {

// The size a picture is encoded at: wider than the profile's width scales down to it (height
// round(W * h / w), at least 1); anything else stays as it is.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
PictureSize preview_size(std::uint32_t width, std::uint32_t height, model::VideoQuality quality);

// What encoding a picture works in, kept from one picture to the next: a frame of megabytes
// would otherwise take fresh pages, and their zeroing, at every step. A stream owns one set, so
// its memory goes when the stream does; used by one encode at a time.
class PreviewBuffers {
public:
    PreviewBuffers();
    PreviewBuffers(PreviewBuffers&&) noexcept;
    PreviewBuffers& operator=(PreviewBuffers&&) noexcept;
    ~PreviewBuffers();

    struct JpegEncoder;
    std::unique_ptr<JpegEncoder> encoder;
    ScaleBuffers scale;
    // The last picture's JPEG.
    std::vector<std::uint8_t> jpeg;
};

// Encodes into buffers.jpeg and returns the size encoded at. `rgba` as below.
Result<PictureSize> encode_preview_jpeg_into(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, model::VideoQuality quality, PreviewBuffers& buffers);

// `rgba` holds at least width * height * 4 bytes (callers check; see encode_captured_frame).
Result<EncodedFrame> encode_preview_jpeg(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, model::VideoQuality quality);

// Checks the frame's buffer against its size, then encodes it.
Result<EncodedFrame> encode_captured_frame(const RealtimeFrame& frame, model::VideoQuality quality);
Result<PictureSize> encode_captured_frame_into(
    const RealtimeFrame& frame, model::VideoQuality quality, PreviewBuffers& buffers);

} // namespace velmora::video
