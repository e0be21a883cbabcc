#include "input/inject/echo_deadlines.hpp"

#include <type_traits>

namespace velmora::input {

std::uint64_t echo_clock_millis(const MonotonicClock& clock)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

core::EchoKind echo_kind_of(const evtap::HookEventKind& kind)
{
    return std::visit(
        [](const auto& event) {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, evtap::Move>)
                return core::EchoKind::Moves;
            else if constexpr (std::is_same_v<Event,
                                   evtap::ButtonDown> || std::is_same_v<Event, evtap::ButtonUp>)
                return core::EchoKind::Buttons;
            else if constexpr (std::is_same_v<Event, evtap::Wheel>)
                return core::EchoKind::Wheel;
            else
                return core::EchoKind::Keys;
        },
        kind);
}

void open_echo_window(core::CoreCounters& counters, const MonotonicClock& clock, core::EchoKind kind,
    std::chrono::milliseconds window)
{
    const std::uint64_t deadline = echo_clock_millis(clock) + static_cast<std::uint64_t>(window.count());
    counters.echo_deadlines[static_cast<std::size_t>(kind)].store(deadline, std::memory_order_release);
}

bool within_echo_window(const core::CoreCounters& counters, const MonotonicClock& clock, core::EchoKind kind)
{
    const std::uint64_t deadline
        = counters.echo_deadlines[static_cast<std::size_t>(kind)].load(std::memory_order_acquire);
    return deadline != 0 && echo_clock_millis(clock) <= deadline;
}

} // namespace velmora::input
