#include "input/input_service.hpp"

#include "base/async/priority_raiser.hpp"
#include "base/log.hpp"
#include "input/brightness/brightness_worker.hpp"
#include "input/displays/monitor_displays.hpp"
#include "input/receive/held_remote_input.hpp"
#include "input/routing/routing_queries.hpp"
#include "model/input/traced_input.hpp"

namespace velmora::input {

InputService::InputService(std::shared_ptr<const core::CoreHandle> core, InputServiceParts parts)
    : m_core(std::move(core))
    , m_parts(std::make_shared<InputServiceParts>(std::move(parts)))
{
}

InjectionCore injection_core_of(const core::InputView& core)
{
    return InjectionCore { core.exit_requested(), core.counters(), core.clock(), core.random(), core.group(),
        core.leases(), core.reports() };
}

void InputService::start_injection_worker(const core::InputView& core)
{
    std::call_once(m_injection_once, [&] {
        if (!m_parts->backend || !m_parts->injection_displays) {
            VELMORA_WARN(log_targets::input, "input injection is unavailable: no injection backend");
            return;
        }
        m_injection_services = std::make_shared<InjectionServices>(InjectionServices { *m_parts->backend,
            *m_parts->injection_displays, m_parts->cursor.get(), m_parts->pointer.get(), m_parts->config,
            m_parts->leases, core_handle(), nullptr, {}, m_hearing, m_held, m_pointer_echoes });
        m_injection_services->echoes = m_echoes;
        if (m_parts->brightness) {
            auto brightness = std::make_shared<BrightnessQueue>();
            const async::StopFlag& exit = core.exit_requested();
            const core::CoreReports& reports = core.reports();
            auto started = core.start_thread("brightness", [&exit, &reports, parts = m_parts, brightness] {
                // The exit ends the worker's wait at once.
                const auto woken = exit.on_stop([brightness] { brightness->wake.interrupt(); });
                run_brightness_worker(exit, reports, *brightness, *parts->brightness);
            });
            if (started)
                m_injection_services->brightness = std::move(brightness);
            else
                VELMORA_WARN(
                    log_targets::input, "the brightness thread could not start: {}", started.error());
        }
        m_injection_core = core;
        auto queue = std::make_shared<InjectionQueue>();
        auto started = core.start_thread("injection",
            [view = injection_core_of(core), parts = m_parts, services = m_injection_services, queue] {
                const auto woken = view.exit_requested.on_stop([queue] { queue->interrupt(); });
                async::raise_current_thread_priority();
                run_injection_worker(view, *services, *queue);
            });
        if (!started) {
            VELMORA_WARN(
                log_targets::input, "the input injection thread could not start: {}", started.error());
            return;
        }
        m_injection.store(std::move(queue));
    });
}

void InputService::post_remote_input(model::RemoteInput input)
{
    auto queue = m_injection.load();
    if (!queue) return;
    // While the worker is idle the event goes to the desktop from here, without the wait for
    // the worker's thread to wake; behind anything queued it waits its turn.
    if (injects_at_once(input)) {
        const bool injected = queue->run_here_if_idle([&] {
            model::trace_key(stage_trace::Point::Picked, input);
            execute_injection_command(injection_core_of(*m_injection_core), *m_injection_services, input);
        });
        if (injected) return;
    }
    if (!queue->send(std::move(input))) m_injection_core->set_notice(std::string(injection_stopped_text));
}

bool InputService::queue_remote_input(model::RemoteInput input)
{
    auto queue = m_injection.load();
    if (!queue) return true;
    return queue->send(std::move(input));
}

void InputService::note_sender_heard(
    std::string_view sender_id, std::string_view link_id, SenderHearing::Instant now)
{
    m_hearing->heard(sender_id, link_id, now);
    if (!m_held->lock()->empty()) wake_long_waiting_worker();
}

void InputService::held_input_recorded()
{
    wake_long_waiting_worker();
}

void InputService::wake_long_waiting_worker()
{
    // The idle worker sleeps long: it looks again whether a sender holds something here. A
    // worker already watching is left alone, so a stream of events does not wake it each time.
    auto queue = m_injection.load();
    if (queue && m_injection_services->waiting_long->load()) queue->interrupt();
}

void InputService::post_cursor_transition(CursorTransition transition)
{
    auto queue = m_injection.load();
    if (!queue) {
        // Nobody will move the cursor: a warp left pending would swallow every local move.
        if (transition.warp) transition.warp->done.store(true, std::memory_order_release);
        return;
    }
    auto warp = transition.warp;
    if (!queue->send(std::move(transition))) {
        if (warp) warp->done.store(true, std::memory_order_release);
        VELMORA_WARN(log_targets::input, "input transition worker stopped unexpectedly");
    }
}

// Takes the releases out of the held table under its lock, then posts them.
template <typename Take> void InputService::release_held(Take take)
{
    if (!core_handle()) return;
    std::vector<model::RemoteInput> releases;
    {
        auto table = m_held->lock();
        releases = take(*table);
    }
    for (auto& release : releases)
        post_remote_input(std::move(release));
}

void InputService::release_remote_held_input()
{
    release_held([](HeldRemoteInputMap& table) { return take_all_held_remote_input(table); });
}

void InputService::release_sender_session_input(std::string_view sender_device_id, std::string_view link_id)
{
    release_held(
        [&](HeldRemoteInputMap& table) { return take_sender_link_input(table, sender_device_id, link_id); });
}

void InputService::show_cursor()
{
    auto core = core_handle();
    if (!core) return;
    CursorTransition transition;
    transition.target_device_id = core::InputView(*core).own_device_id();
    transition.show_cursor = true;
    post_cursor_transition(std::move(transition));
}

std::vector<model::DisplayInfo> InputService::list_local_displays() const
{
    if (!m_parts->core_displays) return { model::fallback_display() };
    std::lock_guard lock(m_core_displays_mutex);
    return MonitorDisplays(*m_parts->core_displays).list_local_displays();
}

std::optional<model::ScreenEdge> InputService::first_hop_toward(
    const std::vector<model::LayoutNode>& layout, std::string_view from_id, std::string_view to_id) const
{
    return input::first_hop_toward(layout, from_id, to_id);
}

Result<void> InputService::receive_realtime(
    const core::InputView& core, core::LinkPeer peer, const model::DatagramPayload& payload)
{
    return input::handle_realtime_payload(core, peer.static_key, peer.link_id, payload, *this);
}

} // namespace velmora::input
