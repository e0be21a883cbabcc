#include "input/forward/forward_input_task.hpp"

#include "base/async/signal.hpp"
#include "base/async/timer.hpp"
#include "base/log.hpp"
#include "input/capture/return_home.hpp"
#include "input/forward/held_keep_alive.hpp"
#include "model/input/traced_input.hpp"
#include "model/payload/events.hpp"
#include "model/payload/payload_json.hpp"

namespace velmora::input {
namespace {

// Wakes the task from whichever thread writes a source; cleared when the task ends.
struct WakeHooks {
    WakeHooks(CaptureChannels& channels, std::shared_ptr<async::PermitSignal> wake)
        : channels(channels)
    {
        auto notify = [wake] { wake->notify(); };
        channels.discrete.set_on_send(notify);
        channels.pointer.set_on_publish(notify);
        channels.lease_cursor.set_on_publish(notify);
    }
    ~WakeHooks()
    {
        channels.discrete.set_on_send({});
        channels.pointer.set_on_publish({});
        channels.lease_cursor.set_on_publish({});
    }
    CaptureChannels& channels;
};

// Wakes the task when a keep-alive may fall due. The timer is set only when none is pending and
// is not moved as events go out, so forwarding an event costs no timer: one that fires early
// finds nothing due, and the task sets it again for what is due next. A due time never comes
// nearer than one already set (a target's next is an interval after its last send), so none
// fires late.
class KeepAliveWake {
public:
    KeepAliveWake(const async::Executor& executor, std::shared_ptr<async::PermitSignal> wake)
        : m_timer(executor)
        , m_wake(std::move(wake))
    {
    }
    KeepAliveWake(const KeepAliveWake&) = delete;
    KeepAliveWake& operator=(const KeepAliveWake&) = delete;
    // Its wait ends cancelled; the handler keeps what it touches alive.
    ~KeepAliveWake() { m_timer.cancel(); }

    void arm_by(async::TimerClock::time_point due)
    {
        if (*m_pending) return;
        *m_pending = true;
        m_timer.expires_at(due);
        m_timer.async_wait([pending = m_pending, wake = m_wake](const boost::system::error_code& error) {
            *pending = false;
            if (!error) wake->notify();
        });
    }

private:
    async::BasicTimer m_timer;
    std::shared_ptr<async::PermitSignal> m_wake;
    // Read and written on the task's strand only, where the timer completes.
    std::shared_ptr<bool> m_pending = std::make_shared<bool>(false);
};

void after_send(const core::InputView& core, InputService& input, CaptureChannels& channels,
    std::string_view target, const Result<void>& sent, std::string_view failure_log)
{
    if (sent) {
        core.clear_notice_with_prefix(input_returned_clear);
        return;
    }
    const std::string error = sent.error().message();
    VELMORA_DEBUG(log_targets::input, "{}{}", failure_log, error);
    return_input_after_send_failure(core, input, channels, std::string(target), error);
}

// One real-time event to `target`, then what follows from the send.
async::Task<void> send_input(const std::shared_ptr<core::AppCore>& core, InputService& input,
    CaptureChannels& channels, const RealtimeSend& send, HeldKeepAlive& keep_alive, TargetId target_id,
    model::RemoteInput event, std::string_view failure_log)
{
    const std::string_view target = target_id.text();
    auto sent = co_await send(core, target, model::DatagramEvent { event });
    if (sent)
        keep_alive.note_sent(target, event, async::TimerClock::now());
    else
        keep_alive.forget(target);
    after_send(core::InputView(*core), input, channels, target, sent, failure_log);
}

} // namespace

async::Task<void> forward_input_task(std::shared_ptr<core::AppCore> core, std::shared_ptr<InputService> input,
    std::shared_ptr<CaptureChannels> channels, RealtimeSend send)
{
    auto wake = std::make_shared<async::PermitSignal>();
    WakeHooks hooks(*channels, wake);
    HeldKeepAlive keep_alive(input->config().held_keep_alive);
    KeepAliveWake keep_alive_wake(co_await boost::asio::this_coro::executor, wake);
    std::uint64_t pointer_seen = 0;
    std::uint64_t lease_seen = 0;
    for (;;) {
        if (channels->discrete.closed()) co_return;
        if (auto item = channels->discrete.try_receive()) {
            model::trace_key(stage_trace::Point::Taken, item->input);
            co_await send_input(core, *input, *channels, send, keep_alive, std::move(item->target_device_id),
                std::move(item->input), "input event could not be sent: ");
            continue;
        }
        if (channels->pointer.closed()) co_return;
        if (auto pointer = channels->pointer.take_if_newer(pointer_seen)) {
            co_await send_input(core, *input, *channels, send, keep_alive,
                std::move(pointer->target_device_id), model::RemoteInput { pointer->input },
                "pointer event could not be sent: ");
            continue;
        }
        if (channels->lease_cursor.closed()) co_return;
        if (auto cursor = channels->lease_cursor.take_if_newer(lease_seen)) {
            core::InputView(*core).emit_event(model::cursor_event,
                model::remote_cursor_json(
                    model::RemoteCursorEvent { cursor->lease_id, cursor->x, cursor->y, cursor->visible }));
            continue;
        }
        const auto now = async::TimerClock::now();
        if (auto target = keep_alive.due(now)) {
            co_await send_input(core, *input, *channels, send, keep_alive, TargetId(std::move(*target)),
                HeldKeepAlive::keep_alive_input(), "input event could not be sent: ");
            continue;
        }
        if (const auto next = keep_alive.next_due()) keep_alive_wake.arm_by(*next);
        co_await wake->wait();
    }
}

std::function<void(std::shared_ptr<CaptureChannels>)> forwarding_starter(
    std::shared_ptr<core::AppCore> core, std::shared_ptr<InputService> input, RealtimeSend send)
{
    return [core = std::move(core), input, send](std::shared_ptr<CaptureChannels> channels) {
        const core::InputView view(*core);
        // On the real-time loop, where the kept links it sends on are read and written.
        if (!view.spawn_realtime(
                forward_input_task(core, input, std::move(channels), send), "input forwarding"))
            VELMORA_WARN(log_targets::input, "input forwarding could not start: the core is stopping");
    };
}

} // namespace velmora::input
