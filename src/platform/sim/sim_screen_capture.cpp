#include "platform/sim/sim_screen_capture.hpp"

#include <functional>

namespace velmora::platform {

class SimRecorder final : public ScreenRecorder {
public:
    SimRecorder(std::shared_ptr<SimRecorderControl> control, std::optional<Error> start_failure,
        std::function<void()> await_start)
        : m_control(std::move(control))
        , m_start_failure(std::move(start_failure))
        , m_await_start(std::move(await_start))
    {
    }

    Result<void> start() override
    {
        m_await_start();
        if (m_start_failure) return fail(*m_start_failure);
        std::lock_guard lock(m_control->m_mutex);
        m_control->m_started = true;
        return {};
    }

    RecorderWait next_frame(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_control->m_mutex);
        m_control->m_changed.wait_for(
            lock, timeout, [&] { return !m_control->m_frames.empty() || m_control->m_closed; });
        if (!m_control->m_frames.empty()) {
            RgbaImage frame = std::move(m_control->m_frames.front());
            m_control->m_frames.pop_front();
            return { RecorderWaitStatus::Frame, std::move(frame) };
        }
        if (m_control->m_closed) return { RecorderWaitStatus::Closed, {} };
        return { RecorderWaitStatus::TimedOut, {} };
    }

    Result<void> stop() override
    {
        std::lock_guard lock(m_control->m_mutex);
        m_control->m_stopped = true;
        return {};
    }

    void reuse(std::vector<std::uint8_t> pixels) override
    {
        std::lock_guard lock(m_control->m_mutex);
        // A few, as a real recorder keeps one: a feeder that takes none holds no more than these.
        constexpr std::size_t kept = 2;
        m_control->m_reused.push_front(std::move(pixels));
        if (m_control->m_reused.size() > kept) m_control->m_reused.pop_back();
        ++m_control->m_reused_count;
    }

private:
    std::shared_ptr<SimRecorderControl> m_control;
    std::optional<Error> m_start_failure;
    std::function<void()> m_await_start;
};

void SimRecorderControl::push_frame(RgbaImage frame)
{
    {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(std::move(frame));
    }
    m_changed.notify_all();
}

void SimRecorderControl::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

std::optional<std::vector<std::uint8_t>> SimRecorderControl::take_reused()
{
    std::lock_guard lock(m_mutex);
    if (m_reused.empty()) return std::nullopt;
    auto pixels = std::move(m_reused.front());
    m_reused.pop_front();
    return pixels;
}

std::size_t SimRecorderControl::reused_count() const
{
    std::lock_guard lock(m_mutex);
    return m_reused_count;
}

bool SimRecorderControl::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool SimRecorderControl::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

Result<std::vector<CaptureDisplay>> SimScreenCapture::displays()
{
    std::lock_guard lock(m_mutex);
    return m_displays;
}

Result<model::PixelPoint> SimScreenCapture::pointer_position()
{
    std::lock_guard lock(m_mutex);
    return m_pointer;
}

Result<RgbaImage> SimScreenCapture::capture(const CaptureDisplay& display)
{
    std::lock_guard lock(m_mutex);
    ++m_capture_count;
    if (!m_scripted_failures.empty()) {
        const bool fails = m_scripted_failures.front();
        m_scripted_failures.pop_front();
        if (fails) return fail(*m_scripted_error);
    } else if (m_capture_failure) {
        return fail(*m_capture_failure);
    }
    auto found = m_pictures.find(display.id);
    if (found == m_pictures.end()) return fail("no picture for that display");
    return found->second;
}

Result<std::unique_ptr<ScreenRecorder>> SimScreenCapture::create_recorder(const CaptureDisplay&)
{
    std::lock_guard lock(m_mutex);
    if (m_create_failure) return fail(*m_create_failure);
    m_last_recorder = std::make_shared<SimRecorderControl>();
    auto await_start = [gate = m_start_gate] {
        std::unique_lock lock(gate->mutex);
        gate->released.wait(lock, [&] { return !gate->held; });
    };
    return std::unique_ptr<ScreenRecorder>(new SimRecorder(m_last_recorder, m_start_failure, await_start));
}

void SimScreenCapture::set_displays(Result<std::vector<CaptureDisplay>> displays)
{
    std::lock_guard lock(m_mutex);
    m_displays = std::move(displays);
}

void SimScreenCapture::set_pointer(Result<model::PixelPoint> pointer)
{
    std::lock_guard lock(m_mutex);
    m_pointer = std::move(pointer);
}

void SimScreenCapture::set_picture(std::uint32_t display_id, RgbaImage picture)
{
    std::lock_guard lock(m_mutex);
    m_pictures[display_id] = std::move(picture);
}

void SimScreenCapture::fail_captures(std::optional<Error> error)
{
    std::lock_guard lock(m_mutex);
    m_capture_failure = std::move(error);
}

void SimScreenCapture::fail_recorders(std::optional<Error> create, std::optional<Error> start)
{
    std::lock_guard lock(m_mutex);
    m_create_failure = std::move(create);
    m_start_failure = std::move(start);
}

void SimScreenCapture::script_captures(std::deque<bool> failures, Error error)
{
    std::lock_guard lock(m_mutex);
    m_scripted_failures = std::move(failures);
    m_scripted_error = std::move(error);
}

std::size_t SimScreenCapture::capture_count() const
{
    std::lock_guard lock(m_mutex);
    return m_capture_count;
}

void SimScreenCapture::hold_recorder_starts()
{
    std::lock_guard lock(m_start_gate->mutex);
    m_start_gate->held = true;
}

void SimScreenCapture::release_recorder_starts()
{
    {
        std::lock_guard lock(m_start_gate->mutex);
        m_start_gate->held = false;
    }
    m_start_gate->released.notify_all();
}

std::shared_ptr<SimRecorderControl> SimScreenCapture::last_recorder() const
{
    std::lock_guard lock(m_mutex);
    return m_last_recorder;
}

} // namespace velmora::platform
