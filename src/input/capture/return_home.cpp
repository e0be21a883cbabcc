#include "input/capture/return_home.hpp"

#include "base/log.hpp"
#include "input/keys/held_input.hpp"

#include <utility>
#include <vector>

namespace velmora::input {

std::optional<core::HeldInput> released_input(const evtap::HookEvent& event)
{
    if (const auto* key_up = std::get_if<evtap::KeyUp>(&event.kind)) return HeldInput { key_up->key };
    if (const auto* button_up = std::get_if<evtap::ButtonUp>(&event.kind))
        return HeldInput { button_up->button };
    return std::nullopt;
}

bool release_persons_input_at_home(
    InputRoutingState& state, InputService& input, const evtap::HookEvent& event)
{
    if (event.origin == evtap::EventOrigin::OwnInjection) return true;
    const auto released = released_input(event);
    return !released || release_pressed_at_home(state, input, *released);
}

std::optional<model::PixelPosition> reclaim_input_from(InputRoutingState& state, const std::string& expected)
{
    if (state.input_is_local() || state.target_device_id != expected) return std::nullopt;
    take_input_home(state);
    return state.pointer;
}

void return_input_after_send_failure(const core::InputView& core, InputService& input,
    CaptureChannels& channels, const std::string& target, std::string_view error)
{
    const auto view = core.routing_view();
    CursorTransition transition;
    bool queued = true;
    std::uint64_t crossing = 0;
    {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        if (view) follow_local_device_id(state, view->own_id);
        if (!reclaim_input_from(state, target)) return;
        // The user still holds these: this computer's desktop has to see them down. Queued
        // before the unlock, so that the release of one the hooks see next lands behind it.
        std::vector<model::RemoteInput> presses;
        for (const auto& entry : state.held_inputs) {
            if (!is_transferable(entry)) continue;
            if (const auto* key = std::get_if<model::Key>(&entry))
                presses.emplace_back(model::KeyInput { *key, true });
            else
                presses.emplace_back(model::ButtonInput { std::get<model::Button>(entry), true });
        }
        queued = queue_carried_home(state, input, std::move(presses));
        transition = home_transition(state);
        crossing = state.crossing;
    }
    std::string name = "the other computer";
    if (view) {
        for (const auto& member : view->members)
            if (member.id == target && !member.name.empty()) name = member.name;
    }
    core.set_notice(fmt::format("{}{} could not be reached ({})", input_returned_prefix, name, error));
    release_swallowing_when_home(input.backend(), crossing);
    if (!queued) core.set_notice(std::string(injection_stopped_text));
    input.post_cursor_transition(std::move(transition));
}

} // namespace velmora::input
