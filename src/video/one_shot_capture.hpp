#pragma once
// One capture of the display under the pointer, encoded at once. Blocking: run it on the
// runtime's blocking pool. One-shot captures never overlap anywhere in the process.

#include "platform/screen_capture.hpp"
#include "video/frames.hpp"
#include "video/preview_encoder.hpp"
#include "video/video_config.hpp"

#include <mutex>

namespace velmora::video {

// Held for the whole of each one-shot capture and its encoding.
std::mutex& screen_capture_lock();

Result<EncodedFrame> capture_compatible_frame(
    platform::ScreenCapture& capture, model::VideoQuality quality, const CaptureConfig& config = {});

// Captures and encodes into buffers.jpeg; the encoded size and the time after encoding.
Result<StreamPicture> capture_compatible_frame_into(platform::ScreenCapture& capture,
    model::VideoQuality quality, const CaptureConfig& config, PreviewBuffers& buffers);

// capture_compatible_frame, stamped with the time after encoding.
Result<PreviewFrame> capture_frame_blocking(
    platform::ScreenCapture& capture, model::VideoQuality quality, const CaptureConfig& config = {});

} // namespace velmora::video
