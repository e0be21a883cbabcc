#include "input/inject/echo_filter.hpp"

#include "base/log.hpp"
#include "base/stage_trace.hpp"
#include "input/capture/return_home.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/inject/remote_pointer_echoes.hpp"
#include "input/keys/held_input.hpp"

#include <cmath>
#include <mutex>
#include <string>

namespace velmora::input {
namespace {

constexpr double warp_tolerance = 1.0;

std::string_view origin_text(evtap::EventOrigin origin)
{
    switch (origin) {
    case evtap::EventOrigin::Physical:
        return "a hand's";
    case evtap::EventOrigin::OwnInjection:
        return "this program's own";
    case evtap::EventOrigin::Unknown:
        break;
    }
    return "of unknown origin";
}

// A release that passes as an echo still lets go on this desktop: a key the person held when
// input came home and let go inside an injection's echo window must not stay held here, or the
// next crossing would press it on the neighbour. False when the worker stopped.
bool forget_released_while_home(CaptureChannels& channels, InputService& input, const evtap::HookEvent& event)
{
    const auto released = released_input(event);
    if (!released) return true;
    std::lock_guard lock(channels.routing.mutex);
    auto& state = channels.routing.state;
    if (state.input_is_local()) forget_held_input(state.held_inputs, *released);
    return release_persons_input_at_home(state, input, event);
}

// An injected move seen while remote pointer input is being injected here. Where the backend
// knows its own events, only a remote pointer move counts, not a cursor transition's; where it
// cannot tell whose an injected move is, the move is taken from the record as well.
void note_injected_move_echo(InputService& input, const evtap::HookEvent& event)
{
    const auto* move = std::get_if<evtap::Move>(&event.kind);
    if (!move) return;
    const bool remote_move = input.pointer_echoes().seen_own(model::PixelPosition { move->x, move->y });
    if (stage_trace::recorder() != nullptr)
        VELMORA_INFO(log_targets::input, "routing judged a move to ({}, {}) {}: {}; {}", move->x, move->y,
            origin_text(event.origin), remote_move ? "a remote pointer move" : "no remote pointer move",
            input.pointer_echoes().describe());
    if (event.origin == evtap::EventOrigin::OwnInjection && !remote_move) return;
    input.echoes().remote_move_echoed();
}

bool at_warp_target(const InputRoutingState& state, const evtap::Move& move)
{
    return std::abs(move.x - state.warp_target.x) <= warp_tolerance
        && std::abs(move.y - state.warp_target.y) <= warp_tolerance;
}

// A hook that knows this program's own moves sees the warp itself: every move it reads after
// that one the person made on the warped pointer, whether or not the injection worker has
// finished the rest of the transition yet.
void drop_warp_seen_done(CaptureChannels& channels, const evtap::HookEvent& event)
{
    const auto* move = std::get_if<evtap::Move>(&event.kind);
    if (!move) return;
    std::lock_guard lock(channels.routing.mutex);
    auto& state = channels.routing.state;
    if (state.pending_warp && at_warp_target(state, *move)) state.pending_warp.reset();
}

} // namespace

std::optional<HookAnswer> echo_answer(const core::InputView& core, InputService& input,
    CaptureChannels& channels, const evtap::HookEvent& event)
{
    const InputConfig& config = input.config();
    // Known for this program's own injection however late it came: nothing to route.
    if (event.origin == evtap::EventOrigin::OwnInjection) {
        note_injected_move_echo(input, event);
        drop_warp_seen_done(channels, event);
        return HookAnswer::Pass;
    }
    // Known for the person's: no echo window makes it pass, however soon after an injection.
    const bool by_time = event.origin == evtap::EventOrigin::Unknown;
    // An injected move of unknown maker, in its window or late, is taken from the record: a
    // remote move left there would keep every later hand's move from taking the pointer back.
    if (by_time && std::holds_alternative<evtap::Move>(event.kind)
        && !input.echoes().within_window(core.clock(), EchoKind::Moves)) {
        const auto& move = std::get<evtap::Move>(event.kind);
        (void)input.pointer_echoes().seen_own(model::PixelPosition { move.x, move.y });
    }
    if (const auto* move = std::get_if<evtap::Move>(&event.kind)) {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        if (state.pending_warp) {
            const bool expired = core.clock().now() - state.warp_made_at >= config.warp_expiry;
            if (state.pending_warp->done.load(std::memory_order_acquire) || expired) {
                state.pending_warp.reset();
            } else {
                const bool echo = by_time && input.echoes().within_window(core.clock(), EchoKind::Moves);
                return echo && at_warp_target(state, *move) ? HookAnswer::Pass : HookAnswer::Swallow;
            }
        }
    }
    if (by_time && input.echoes().within_window(core.clock(), echo_kind_of(event.kind))) {
        note_injected_move_echo(input, event);
        if (!forget_released_while_home(channels, input, event))
            core.set_notice(std::string(injection_stopped_text));
        return HookAnswer::Pass;
    }
    return std::nullopt;
}

} // namespace velmora::input
