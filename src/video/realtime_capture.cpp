#include "video/realtime_capture.hpp"

#include "base/async/program_thread.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "video/display_under_cursor.hpp"

#include <utility>

namespace velmora::video {

namespace {

// Sends the start-up answer; false when nobody waits for it any more.
bool answer(CaptureStartup& startup, Result<std::uint32_t> result)
{
    std::lock_guard lock(startup.mutex);
    if (startup.abandoned) return false;
    startup.result = std::move(result);
    startup.answered.notify_all();
    return true;
}

void end(RealtimeCaptureState& state)
{
    state.running.store(false, std::memory_order_release);
    state.wake.notify_all();
}

} // namespace

RealtimeCapture::RealtimeCapture(std::shared_ptr<RealtimeCaptureState> state, std::uint32_t display_id)
    : m_state(std::move(state))
    , m_display_id(display_id)
{
}

RealtimeCapture& RealtimeCapture::operator=(RealtimeCapture&& other) noexcept
{
    if (this != &other) {
        stop();
        m_state = std::move(other.m_state);
        m_display_id = other.m_display_id;
    }
    return *this;
}

RealtimeCapture::~RealtimeCapture()
{
    stop();
}

void RealtimeCapture::stop()
{
    if (m_state) end(*m_state);
}

Result<RealtimeCapture> start_realtime_capture(
    std::shared_ptr<platform::ScreenCapture> capture, const CaptureConfig& config)
{
    auto state = std::make_shared<RealtimeCaptureState>();
    auto startup = std::make_shared<CaptureStartup>();
    auto thread = async::ProgramThread::start(
        "screen-capture", [startup, state, capture = std::move(capture), config] {
            run_realtime_capture(startup, state, capture, config);
        });
    if (!thread) return fail(std::move(thread.error()));
    thread->detach();

    std::unique_lock lock(startup->mutex);
    if (!startup->answered.wait_for(
            lock, config.startup_timeout, [&] { return startup->result.has_value(); })) {
        // A thread that answers later must not go on capturing with no reader.
        startup->abandoned = true;
        end(*state);
        return fail("real-time capture startup timed out");
    }
    if (!*startup->result) return fail(std::move(startup->result->error()));
    return RealtimeCapture(std::move(state), **startup->result);
}

void run_realtime_capture(std::shared_ptr<CaptureStartup> startup,
    std::shared_ptr<RealtimeCaptureState> state, std::shared_ptr<platform::ScreenCapture> capture,
    CaptureConfig config)
{
    auto display = display_under_cursor(*capture);
    if (!display) {
        answer(*startup, fail(std::move(display.error())));
        end(*state);
        return;
    }
    auto recorder = capture->create_recorder(*display);
    if (!recorder) {
        answer(*startup, fail(std::move(recorder.error()).context("real-time capture is unavailable")));
        end(*state);
        return;
    }
    if (auto started = (*recorder)->start(); !started) {
        answer(*startup, fail(std::move(started.error()).context("screen capture permission was denied")));
        end(*state);
        return;
    }
    if (!answer(*startup, display->id)) {
        if (auto stopped = (*recorder)->stop(); !stopped)
            VELMORA_DEBUG(log_targets::video, "screen recorder did not stop cleanly: {}", stopped.error());
        end(*state);
        return;
    }

    while (state->running.load(std::memory_order_acquire)) {
        std::vector<std::uint8_t> returned;
        {
            std::lock_guard lock(state->slot_mutex);
            returned.swap(state->returned);
        }
        if (returned.capacity() > 0) (*recorder)->reuse(std::move(returned));
        auto waited = (*recorder)->next_frame(config.frame_wait);
        if (waited.status == platform::RecorderWaitStatus::Closed) break;
        if (waited.status != platform::RecorderWaitStatus::Frame) continue;
        RealtimeFrame frame { epoch_millis_now(), std::move(waited.frame.rgba), waited.frame.width,
            waited.frame.height };
        std::optional<RealtimeFrame> unread;
        {
            // An unread older frame is replaced: the reader always gets the newest.
            std::lock_guard lock(state->slot_mutex);
            unread = std::exchange(state->slot, std::move(frame));
        }
        if (unread) (*recorder)->reuse(std::move(unread->rgba));
        state->frames_stored.fetch_add(1, std::memory_order_acq_rel);
        state->wake.notify_all();
    }
    if (auto stopped = (*recorder)->stop(); !stopped)
        VELMORA_DEBUG(log_targets::video, "screen recorder did not stop cleanly: {}", stopped.error());
    end(*state);
}

void return_frame_pixels(RealtimeCaptureState& state, std::vector<std::uint8_t> pixels)
{
    // One set is kept; a second returned before the thread took the first is freed here.
    std::lock_guard lock(state.slot_mutex);
    if (pixels.capacity() > state.returned.capacity()) state.returned.swap(pixels);
}

async::Task<Result<RealtimeFrame>> next_realtime_frame(const RealtimeCapture& capture)
{
    RealtimeCaptureState& state = *capture.state();
    for (;;) {
        const std::uint64_t seen = state.wake.epoch();
        std::optional<RealtimeFrame> frame;
        {
            std::lock_guard lock(state.slot_mutex);
            frame.swap(state.slot);
        }
        if (frame) co_return std::move(*frame);
        if (!state.running.load(std::memory_order_acquire)) co_return fail("real-time capture ended");
        co_await state.wake.wait_after(seen);
    }
}

} // namespace velmora::video
