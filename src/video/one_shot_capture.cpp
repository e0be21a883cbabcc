#include "video/one_shot_capture.hpp"

#include "base/clock.hpp"
#include "base/log.hpp"
#include "video/display_under_cursor.hpp"
#include "video/preview_encoder.hpp"

#include <utility>

namespace velmora::video {

std::mutex& screen_capture_lock()
{
    static std::mutex lock;
    return lock;
}

namespace {

template <typename Encode>
auto capture_and_encode(platform::ScreenCapture& capture, const CaptureConfig& config, Encode encode)
    -> decltype(encode(std::declval<const platform::RgbaImage&>()))
{
    const auto started = std::chrono::steady_clock::now();
    std::lock_guard lock(screen_capture_lock());
    auto display = display_under_cursor(capture);
    if (!display) return fail(std::move(display.error()));
    auto picture = capture.capture(*display);
    if (!picture) return fail(std::move(picture.error()).context("screen capture was denied or unavailable"));
    auto encoded = encode(*picture);
    if (!encoded) return fail(std::move(encoded.error()));
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (elapsed >= config.slow_capture_log)
        VELMORA_DEBUG(log_targets::video, "compatible screen capture completed in {}ms", elapsed.count());
    return encoded;
}

} // namespace

Result<EncodedFrame> capture_compatible_frame(
    platform::ScreenCapture& capture, model::VideoQuality quality, const CaptureConfig& config)
{
    return capture_and_encode(capture, config, [&](const platform::RgbaImage& picture) {
        return encode_preview_jpeg(picture.rgba, picture.width, picture.height, quality);
    });
}

Result<StreamPicture> capture_compatible_frame_into(platform::ScreenCapture& capture,
    model::VideoQuality quality, const CaptureConfig& config, PreviewBuffers& buffers)
{
    VELMORA_TRY_ASSIGN(
        const PictureSize size, capture_and_encode(capture, config, [&](const platform::RgbaImage& picture) {
            return encode_preview_jpeg_into(picture.rgba, picture.width, picture.height, quality, buffers);
        }));
    return StreamPicture { epoch_millis_now(), size.width, size.height };
}

Result<PreviewFrame> capture_frame_blocking(
    platform::ScreenCapture& capture, model::VideoQuality quality, const CaptureConfig& config)
{
    auto encoded = capture_compatible_frame(capture, quality, config);
    if (!encoded) return fail(std::move(encoded.error()));
    return PreviewFrame { epoch_millis_now(), std::move(*encoded) };
}

} // namespace velmora::video
