#pragma once
// The quality profiles and the capture's timings.

#include "model/settings.hpp"

#include <chrono>
#include <cstdint>

namespace velmora::video {

struct QualityProfile {
    std::uint32_t max_width = 0;
    int jpeg_quality = 0; // 1 to 100
    std::chrono::milliseconds frame_interval {};
};

constexpr QualityProfile quality_profile(model::VideoQuality quality)
{
    switch (quality) {
    case model::VideoQuality::Fastest:
        return { 1120, 62, std::chrono::milliseconds(125) };
    case model::VideoQuality::Balanced:
        return { 1440, 72, std::chrono::milliseconds(83) };
    case model::VideoQuality::Sharp:
        return { 1920, 80, std::chrono::milliseconds(66) };
    }
    return { 1440, 72, std::chrono::milliseconds(83) };
}

struct CaptureConfig {
    // How long start_realtime_capture waits for the capture thread's first answer.
    std::chrono::milliseconds startup_timeout { 4000 };
    // One wait for the recorder's next frame; also how soon a stopped capture is noticed.
    std::chrono::milliseconds frame_wait { 120 };
    // One-shot captures slower than this are logged.
    std::chrono::milliseconds slow_capture_log { 750 };
};

} // namespace velmora::video
