#include "video/preview_encoder.hpp"

#include "base/thread_reuse.hpp"
#include "video/catmull_rom_scale.hpp"
#include "video/video_config.hpp"

#include <cmath>
#include <memory>
#include <turbojpeg.h>
#include <utility>

namespace velmora::video {

namespace {

struct CompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

} // namespace

// Starting an encoder costs its tables and work buffers, so it is kept with the buffers. It
// writes into a buffer of its worst-case size, kept with it: letting it grow a smaller one loses
// the first buffer in this libjpeg-turbo.
struct PreviewBuffers::JpegEncoder {
    std::unique_ptr<void, CompressorDeleter> compressor { tjInitCompress() };
    std::unique_ptr<unsigned char, BufferDeleter> buffer;
    unsigned long capacity = 0;
};

PreviewBuffers::PreviewBuffers()
    : encoder(std::make_unique<JpegEncoder>())
{
}
PreviewBuffers::PreviewBuffers(PreviewBuffers&&) noexcept = default;
PreviewBuffers& PreviewBuffers::operator=(PreviewBuffers&&) noexcept = default;
PreviewBuffers::~PreviewBuffers() = default;

namespace {

Result<void> encode_jpeg(
    const std::uint8_t* rgbx, std::uint32_t width, std::uint32_t height, int quality, PreviewBuffers& buffers)
{
    if (!buffers.encoder) buffers.encoder = std::make_unique<PreviewBuffers::JpegEncoder>();
    PreviewBuffers::JpegEncoder& encoder = *buffers.encoder;
    const auto& compressor = encoder.compressor;
    if (!compressor)
        return fail(Error::from_text(tjGetErrorStr2(nullptr)).context("could not start the JPEG encoder"));
    auto& buffer = encoder.buffer;
    unsigned long& capacity = encoder.capacity;
    const unsigned long worst_case = tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_420);
    if (worst_case == static_cast<unsigned long>(-1))
        return fail("the picture is too large for the JPEG encoder");
    if (capacity < worst_case) {
        buffer.reset(tjAlloc(static_cast<int>(worst_case)));
        if (!buffer) {
            capacity = 0;
            return fail("no memory for the JPEG encoder");
        }
        capacity = worst_case;
    }
    unsigned char* out = buffer.get();
    unsigned long size = capacity;
    // The fourth byte of each pixel is skipped by the encoder: the alpha channel is dropped. The
    // fast integer DCT loses nothing visible at preview qualities and is the SIMD path's quickest.
    if (tjCompress2(compressor.get(), rgbx, static_cast<int>(width), static_cast<int>(width * 4),
            static_cast<int>(height), TJPF_RGBX, &out, &size, TJSAMP_420, quality,
            TJFLAG_NOREALLOC | TJFLAG_FASTDCT)
        != 0)
        return fail(Error::from_text(tjGetErrorStr2(compressor.get())).context("the JPEG encoder failed"));
    // Reserved at a fifth of the pixel count, which most previews stay under; a reused vector
    // keeps what it had.
    buffers.jpeg.reserve(std::uint64_t { width } * height / 5);
    buffers.jpeg.assign(out, out + size);
    return {};
}

Result<void> check_frame(const RealtimeFrame& frame)
{
    // A longer buffer is fine (the excess is ignored); a shorter one or an overflowing size is not.
    std::uint64_t needed = 0;
    if (__builtin_mul_overflow(std::uint64_t { frame.width } * 4, std::uint64_t { frame.height }, &needed)
        || needed > frame.rgba.size())
        return fail("screen capture returned an invalid frame");
    return {};
}

} // namespace

PictureSize preview_size(std::uint32_t width, std::uint32_t height, model::VideoQuality quality)
{
    const std::uint32_t max_width = quality_profile(quality).max_width;
    if (width <= max_width) return { width, height };
    const double scaled = std::round(static_cast<double>(max_width) * height / width);
    return { max_width, std::max<std::uint32_t>(static_cast<std::uint32_t>(scaled), 1) };
}

Result<PictureSize> encode_preview_jpeg_into(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, model::VideoQuality quality, PreviewBuffers& buffers)
{
    const QualityProfile profile = quality_profile(quality);
    const PictureSize size = preview_size(width, height, quality);
    if (size.width != width) {
        scale_catmull_rom(rgba, width, height, size.width, size.height, buffers.scale);
        VELMORA_TRY(
            encode_jpeg(buffers.scale.out.data(), size.width, size.height, profile.jpeg_quality, buffers));
    } else {
        VELMORA_TRY(encode_jpeg(rgba.data(), width, height, profile.jpeg_quality, buffers));
    }
    return size;
}

Result<EncodedFrame> encode_preview_jpeg(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, model::VideoQuality quality)
{
    // One set per thread: encodes run on the blocking pool, each thread one at a time.
    PreviewBuffers& buffers = ThreadReused<PreviewBuffers>::for_this_thread();
    VELMORA_TRY_ASSIGN(
        const PictureSize size, encode_preview_jpeg_into(rgba, width, height, quality, buffers));
    // The JPEG goes to the caller: the thread keeps no picture between two calls.
    return EncodedFrame { size.width, size.height, std::exchange(buffers.jpeg, {}) };
}

Result<EncodedFrame> encode_captured_frame(const RealtimeFrame& frame, model::VideoQuality quality)
{
    VELMORA_TRY(check_frame(frame));
    return encode_preview_jpeg(frame.rgba, frame.width, frame.height, quality);
}

Result<PictureSize> encode_captured_frame_into(
    const RealtimeFrame& frame, model::VideoQuality quality, PreviewBuffers& buffers)
{
    VELMORA_TRY(check_frame(frame));
    return encode_preview_jpeg_into(frame.rgba, frame.width, frame.height, quality, buffers);
}

} // namespace velmora::video
