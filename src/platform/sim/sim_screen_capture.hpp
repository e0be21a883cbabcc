#pragma once
// Screens in memory: a scripted display list, pointer and pictures, and recorders whose frames
// and end the test hands in. Thread-safe.

#include "platform/screen_capture.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace velmora::platform {

class SimRecorderControl {
public:
    void push_frame(RgbaImage frame);
    // The recorder stops by itself: waits see Closed.
    void close();
    bool started() const;
    bool stopped() const;
    // Pixels the reader handed back, the last first, for a later frame to be written into.
    std::optional<std::vector<std::uint8_t>> take_reused();
    std::size_t reused_count() const;

private:
    friend class SimRecorder;
    std::deque<std::vector<std::uint8_t>> m_reused;
    std::size_t m_reused_count = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RgbaImage> m_frames;
    bool m_started = false;
    bool m_stopped = false;
    bool m_closed = false;
};

class SimScreenCapture final : public ScreenCapture {
public:
    Result<std::vector<CaptureDisplay>> displays() override;
    Result<model::PixelPoint> pointer_position() override;
    Result<RgbaImage> capture(const CaptureDisplay& display) override;
    Result<std::unique_ptr<ScreenRecorder>> create_recorder(const CaptureDisplay& display) override;

    void set_displays(Result<std::vector<CaptureDisplay>> displays);
    void set_pointer(Result<model::PixelPoint> pointer);
    void set_picture(std::uint32_t display_id, RgbaImage picture);
    void fail_captures(std::optional<Error> error);
    // The outcomes of the next one-shot captures in order (true: it fails with `error`); once
    // they are used up, captures behave as set by fail_captures again.
    void script_captures(std::deque<bool> failures, Error error);
    std::size_t capture_count() const;
    // While held, recorder starts wait until released.
    void hold_recorder_starts();
    void release_recorder_starts();
    void fail_recorders(std::optional<Error> create, std::optional<Error> start);
    // The control of the recorder made last.
    std::shared_ptr<SimRecorderControl> last_recorder() const;

private:
    mutable std::mutex m_mutex;
    Result<std::vector<CaptureDisplay>> m_displays = std::vector<CaptureDisplay> {};
    Result<model::PixelPoint> m_pointer = model::PixelPoint {};
    std::map<std::uint32_t, RgbaImage> m_pictures;
    std::optional<Error> m_capture_failure;
    std::optional<Error> m_create_failure;
    std::optional<Error> m_start_failure;
    std::shared_ptr<SimRecorderControl> m_last_recorder;
    std::deque<bool> m_scripted_failures;
    std::optional<Error> m_scripted_error;
    std::size_t m_capture_count = 0;
    struct StartGate {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
    };
    std::shared_ptr<StartGate> m_start_gate = std::make_shared<StartGate>();
};

} // namespace velmora::platform
