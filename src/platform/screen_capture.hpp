#pragma once
// The screens as the remote view captures them: the display list, the pointer, one-shot
// captures and a continuous recorder.

#include "base/error.hpp"
#include "model/geometry.hpp"
#include "platform/rgba_image.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::platform {

// One display on the virtual desktop, in physical pixels.
struct CaptureDisplay {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};

enum class RecorderWaitStatus : std::uint8_t { Frame, TimedOut, Closed };

struct RecorderWait {
    RecorderWaitStatus status = RecorderWaitStatus::TimedOut;
    RgbaImage frame; // with Frame
};

// Delivers frames of one display while started; at least one every quarter second even when
// the screen does not change, so a reader can tell a still screen from a dead recorder.
class ScreenRecorder {
public:
    virtual ~ScreenRecorder() = default;
    virtual Result<void> start() = 0;
    // Waits up to `timeout` for the next frame. Closed once the recorder stopped.
    virtual RecorderWait next_frame(std::chrono::milliseconds timeout) = 0;
    virtual Result<void> stop() = 0;
    // A delivered frame's pixels, handed back once read: a recorder may write a later frame
    // into them rather than into fresh memory. Dropped by default.
    virtual void reuse(std::vector<std::uint8_t> pixels) { (void)pixels; }
};

// Safe to call from several threads.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual Result<std::vector<CaptureDisplay>> displays() = 0;
    virtual Result<model::PixelPoint> pointer_position() = 0;
    virtual Result<RgbaImage> capture(const CaptureDisplay& display) = 0;
    virtual Result<std::unique_ptr<ScreenRecorder>> create_recorder(const CaptureDisplay& display) = 0;
};

} // namespace velmora::platform
