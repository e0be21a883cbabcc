#include "input/inject/echo_deadlines.hpp"

#include <type_traits>

namespace velmora::input {

std::uint64_t echo_clock_millis(const MonotonicClock& clock)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

EchoKind echo_kind_of(const evtap::HookEventKind& kind)
{
    return std::visit(
        [](const auto& event) {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, evtap::Move>)
                return EchoKind::Moves;
            else if constexpr (std::is_same_v<Event,
                                   evtap::ButtonDown> || std::is_same_v<Event, evtap::ButtonUp>)
                return EchoKind::Buttons;
            else if constexpr (std::is_same_v<Event, evtap::Wheel>)
                return EchoKind::Wheel;
            else
                return EchoKind::Keys;
        },
        kind);
}

void EchoHandoffs::open_window(const MonotonicClock& clock, EchoKind kind, std::chrono::milliseconds window)
{
    const std::uint64_t deadline = echo_clock_millis(clock) + static_cast<std::uint64_t>(window.count());
    m_deadlines[static_cast<std::size_t>(kind)].store(deadline, std::memory_order_release);
}

bool EchoHandoffs::within_window(const MonotonicClock& clock, EchoKind kind) const
{
    const std::uint64_t until = deadline(kind);
    return until != 0 && echo_clock_millis(clock) <= until;
}

std::uint64_t EchoHandoffs::deadline(EchoKind kind) const
{
    return m_deadlines[static_cast<std::size_t>(kind)].load(std::memory_order_acquire);
}

void EchoHandoffs::remote_pointer_arrived()
{
    if (!m_remote_pointer_seen.exchange(true, std::memory_order_acq_rel))
        m_remote_move_echoed.store(false, std::memory_order_release);
}

void EchoHandoffs::remote_move_echoed()
{
    if (m_remote_pointer_seen.load(std::memory_order_acquire))
        m_remote_move_echoed.store(true, std::memory_order_release);
}

bool EchoHandoffs::take_back_after_echo()
{
    if (!m_remote_move_echoed.load(std::memory_order_acquire)
        || !m_remote_pointer_seen.exchange(false, std::memory_order_acq_rel))
        return false;
    m_remote_move_echoed.store(false, std::memory_order_release);
    return true;
}

} // namespace velmora::input
