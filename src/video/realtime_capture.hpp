#pragma once
// A continuous capture of the display under the pointer on the thread
// "velmora-screen-capture", which keeps only the newest frame in a one-frame slot.

#include "base/async/signal.hpp"
#include "base/async/task.hpp"
#include "platform/screen_capture.hpp"
#include "video/frames.hpp"
#include "video/video_config.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora::video {

// Shared by a RealtimeCapture handle and its thread.
struct RealtimeCaptureState {
    std::mutex slot_mutex;
    std::optional<RealtimeFrame> slot;
    // A read frame's pixels, handed back for the recorder to write a later frame into.
    std::vector<std::uint8_t> returned;
    // Raised for every stored frame and when the capture ends; readers note the epoch before
    // they look at the slot, so a frame stored in between is not missed.
    async::NotifyAllSignal wake;
    std::atomic<bool> running { true };
    // Frames the thread has stored so far.
    std::atomic<std::uint64_t> frames_stored { 0 };
};

// The handle of one running capture. Dropping it stops the capture: the thread notices within
// one frame wait, stops its recorder and ends.
class RealtimeCapture {
public:
    RealtimeCapture(std::shared_ptr<RealtimeCaptureState> state, std::uint32_t display_id);
    RealtimeCapture(RealtimeCapture&&) noexcept = default;
    RealtimeCapture& operator=(RealtimeCapture&& other) noexcept;
    ~RealtimeCapture();

    std::uint32_t display_id() const { return m_display_id; }
    const std::shared_ptr<RealtimeCaptureState>& state() const { return m_state; }

private:
    void stop();
    std::shared_ptr<RealtimeCaptureState> m_state;
    std::uint32_t m_display_id = 0;
};

// The capture thread's first answer: the display id, or why it could not start.
struct CaptureStartup {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Result<std::uint32_t>> result;
    // Set when the starter gave up waiting: the thread then ends instead of capturing for nobody.
    bool abandoned = false;
};

// Starts the thread and waits (up to the configured start-up time) for its answer. Blocking.
Result<RealtimeCapture> start_realtime_capture(
    std::shared_ptr<platform::ScreenCapture> capture, const CaptureConfig& config = {});

// The thread's body.
void run_realtime_capture(std::shared_ptr<CaptureStartup> startup,
    std::shared_ptr<RealtimeCaptureState> state, std::shared_ptr<platform::ScreenCapture> capture,
    CaptureConfig config);

// Hands a read frame's pixels back to the capture that delivered them. Safe on any thread.
void return_frame_pixels(RealtimeCaptureState& state, std::vector<std::uint8_t> pixels);

// The newest frame not yet read, waiting for one when the slot is empty; each frame is
// returned once. Fails with "real-time capture ended" once the capture stopped.
async::Task<Result<RealtimeFrame>> next_realtime_frame(const RealtimeCapture& capture);

} // namespace velmora::video
