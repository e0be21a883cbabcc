#include "input/capture/input_capture.hpp"

#include "base/async/priority_raiser.hpp"
#include "base/log.hpp"
#include "input/capture/desktop_geometry.hpp"
#include "input/capture/hook_routing.hpp"
#include "input/keys/held_input.hpp"

#include <algorithm>

namespace velmora::input {
namespace {

std::string_view hook_role(evtap::HookKind kind)
{
    return kind == evtap::HookKind::Keyboard ? "keyboard" : "mouse";
}

// The core owns and joins these threads, so they refer to it without keeping it alive.
void run_hook_thread(
    core::InputView core, std::shared_ptr<InputService> input, HookRouter router, evtap::HookKind kind)
{
    const InputConfig config = input->config();
    std::optional<std::string> last_notice;
    while (!core.exiting()) {
        // The router is the callback itself.
        auto ran = input->backend().run_hook(kind, router.for_install(), core.exit_requested());
        std::optional<std::string> notice;
        if (!ran) notice = std::string(hook_start_notice_prefix) + evtap::debug_text(ran.error());
        if (core.exiting()) return;
        if (notice && notice != last_notice) {
            core.set_notice(*notice);
            last_notice = notice;
        }
        for (int step = 0; step < config.hook_retry_steps; ++step) {
            if (core.exit_requested().wait_for(config.hook_retry_step)) return;
        }
    }
}

// Sleeps until the next pass is due: the system's notice of a change where the list has them,
// else the interval. True when the program exits.
bool wait_for_display_pass(
    const core::InputView& core, const InputConfig& config, platform::DisplayList& displays)
{
    if (!displays.notices_changes()) return core.exit_requested().wait_for(config.display_watch_interval);
    displays.wait_for_change(config.display_watch_longest);
    return core.exit_requested().stop_requested();
}

void run_display_watcher(core::InputView core, std::shared_ptr<CaptureChannels> channels,
    std::shared_ptr<InputService> input, std::shared_ptr<platform::DisplayList> displays)
{
    const InputConfig config = input->config();
    // The exit ends a wait on the system's notices at once.
    const auto woken_at_exit = core.exit_requested().on_stop([displays] { displays->wake(); });
    while (!wait_for_display_pass(core, config, *displays)) {
        auto desktop = std::make_shared<const LocalDesktop>(read_local_desktop(*displays));
        channels->local_desktop.store(desktop);
        watch_displays_once(core, *input, *channels, desktop->rect);
    }
}

void start_or_warn(const core::InputView& core, std::string_view role, std::function<void()> body, bool hook)
{
    auto started = core.start_thread(role, std::move(body));
    if (started) return;
    VELMORA_WARN(log_targets::input, "the thread velmora-{} could not start: {}", role, started.error());
    if (hook) core.set_notice(std::string(hook_start_notice_prefix) + started.error().message());
}

} // namespace

void release_swallowing_when_home(evtap::HookBackend& backend, std::uint64_t crossing)
{
    if (backend.swallow_model() != evtap::SwallowModel::WhileSwallowing) return;
    if (backend.swallowing() == evtap::Swallowing::Off) return;
    if (auto released = backend.set_swallowing(evtap::Swallowing::Off, crossing); !released)
        VELMORA_WARN(log_targets::input, "input could not be released to this desktop: {}", released.error());
}

PeerPlatform platform_of(const core::RoutingView& view, std::string_view id)
{
    if (id == view.own_id) return model::this_platform();
    for (const auto& member : view.members) {
        if (member.id == id) return member.platform;
    }
    return std::nullopt;
}

LocalDesktop read_local_desktop(platform::DisplayList& displays)
{
    auto monitors = displays.monitors();
    LocalDesktop desktop;
    if (monitors) desktop.monitors = std::move(*monitors);
    desktop.rect = virtual_desktop_rect_of(displays.desktop_rect(), desktop.monitors);
    return desktop;
}

std::optional<std::string> take_input_home(InputRoutingState& state)
{
    if (state.input_is_local()) return std::nullopt;
    std::string old_target = std::move(state.target_device_id);
    state.target_device_id = state.local_device_id;
    ++state.crossing;
    state.position = { 0.5, 0.5 };
    state.pointer = desktop_centre(state.desktop);
    state.pending_warp.reset();
    return old_target;
}

CursorTransition home_transition(const InputRoutingState& state)
{
    CursorTransition transition;
    transition.cursor = state.pointer;
    transition.target_device_id = state.local_device_id;
    transition.show_cursor = true;
    return transition;
}

void follow_local_device_id(InputRoutingState& state, const std::string& own_id)
{
    if (own_id.empty() || state.local_device_id == own_id) return;
    if (state.target_device_id == state.local_device_id) state.target_device_id = own_id;
    state.local_device_id = own_id;
}

BoundsRefresh refresh_desktop_bounds(
    InputRoutingState& state, model::DesktopRect desktop, std::optional<model::PixelPosition> event_position)
{
    if (state.desktop == desktop) return BoundsRefresh::Unchanged;
    state.desktop = desktop;
    if (!state.input_is_local()) return BoundsRefresh::Reclaimed;
    const double right = desktop.left + std::max(desktop.width - 1.0, 0.0);
    const double bottom = desktop.top + std::max(desktop.height - 1.0, 0.0);
    const model::PixelPosition pointer = event_position.value_or(state.pointer);
    state.pointer
        = { std::clamp(pointer.x, desktop.left, right), std::clamp(pointer.y, desktop.top, bottom) };
    state.position = { unit_fraction((state.pointer.x - desktop.left) / std::max(desktop.width, 1.0)),
        unit_fraction((state.pointer.y - desktop.top) / std::max(desktop.height, 1.0)) };
    return BoundsRefresh::Refreshed;
}

std::vector<model::RemoteInput> carry_held_input(const core::RoutingView& view,
    model::Platform local_platform, ThreadQueue<ForwardedInput>& discrete,
    const std::vector<core::HeldInput>& held, const std::string& old_target, const std::string& new_target)
{
    std::vector<model::RemoteInput> local;
    CarryEnds ends { view.own_id, local_platform, old_target, platform_of(view, old_target), new_target,
        platform_of(view, new_target) };
    for (auto& action : carry_held_input_actions(held, ends)) {
        if (action.target_device_id == view.own_id)
            local.push_back(std::move(action.input));
        else
            discrete.send(
                ForwardedInput { TargetId(std::move(action.target_device_id)), std::move(action.input) });
    }
    return local;
}

namespace {

// A key or button going down or up; none for the other inputs.
struct HeldChange {
    core::HeldInput input;
    bool down;
};

std::optional<HeldChange> held_change_of(const model::RemoteInput& input)
{
    if (const auto* key = std::get_if<model::KeyInput>(&input)) return HeldChange { key->key, key->down };
    if (const auto* button = std::get_if<model::ButtonInput>(&input))
        return HeldChange { button->button, button->down };
    return std::nullopt;
}

model::RemoteInput release_of(const core::HeldInput& held)
{
    if (const auto* key = std::get_if<model::Key>(&held)) return model::KeyInput { *key, false };
    return model::ButtonInput { std::get<model::Button>(held), false };
}

} // namespace

bool queue_carried_home(InputRoutingState& state, InputService& input, std::vector<model::RemoteInput> local)
{
    bool queued = true;
    for (auto& entry : local) {
        if (const auto change = held_change_of(entry)) {
            if (change->down)
                remember_held_input(state.pressed_at_home, change->input);
            else
                forget_held_input(state.pressed_at_home, change->input);
        }
        queued = input.queue_remote_input(std::move(entry)) && queued;
    }
    return queued;
}

bool release_pressed_at_home(InputRoutingState& state, InputService& input, const core::HeldInput& released)
{
    if (std::erase(state.pressed_at_home, released) == 0) return true;
    return input.queue_remote_input(release_of(released));
}

void watch_displays_once(
    const core::InputView& core, InputService& input, CaptureChannels& channels, model::DesktopRect desktop)
{
    const auto view = core.routing_view();
    const std::string own_id = view ? view->own_id : core.own_device_id();
    const bool permissions = core.permissions_complete();
    std::optional<CursorTransition> transition;
    std::optional<std::string> refreshed_log;
    bool queued = true;
    std::uint64_t crossing = 0;
    {
        std::lock_guard lock(channels.routing.mutex);
        auto& state = channels.routing.state;
        follow_local_device_id(state, own_id);
        if (permissions) {
            const auto refresh = refresh_desktop_bounds(state, desktop);
            if (refresh == BoundsRefresh::Refreshed) {
                refreshed_log = fmt::format("desktop bounds changed to ({}, {}, {}, {})", desktop.left,
                    desktop.top, desktop.width, desktop.height);
            } else if (refresh == BoundsRefresh::Reclaimed) {
                const auto old_target = take_input_home(state);
                if (old_target && view) {
                    queued = queue_carried_home(state, input,
                        carry_held_input(*view, input.backend().platform(), channels.discrete,
                            state.held_inputs, *old_target, state.local_device_id));
                }
                refreshed_log
                    = fmt::format("desktop bounds changed while input was remote; reclaimed at {}, {}",
                        state.pointer.x, state.pointer.y);
                transition = home_transition(state);
            }
        } else if (const auto old_target = take_input_home(state)) {
            // The other computer must not keep keys down that this one can no longer release.
            for (auto& release : releases_for_held(state.held_inputs))
                channels.discrete.send(ForwardedInput { TargetId(*old_target), std::move(release) });
            state.held_inputs.clear();
            transition = home_transition(state);
        }
        crossing = state.crossing;
    }
    // Input taken home here is no longer held away from this desktop.
    if (transition) release_swallowing_when_home(input.backend(), crossing);
    if (!queued) core.set_notice(std::string(injection_stopped_text));
    if (refreshed_log) VELMORA_INFO(log_targets::input, "{}", *refreshed_log);
    if (transition) input.post_cursor_transition(std::move(*transition));
}

RunningCapture start_input_capture(const core::InputView& core, CaptureServices services)
{
    auto input = services.input;
    input->start_injection_worker(core);

    auto channels = std::make_shared<CaptureChannels>();
    {
        const std::string own_id = core.own_device_id();
        const model::DesktopRect desktop = services.watcher_displays
            ? virtual_desktop_rect(*services.watcher_displays)
            : virtual_desktop_rect_of({}, {});
        if (services.watcher_displays)
            channels->local_desktop.store(
                std::make_shared<const LocalDesktop>(read_local_desktop(*services.watcher_displays)));
        else
            channels->local_desktop.store(std::make_shared<const LocalDesktop>(LocalDesktop { desktop, {} }));
        std::lock_guard lock(channels->routing.mutex);
        auto& state = channels->routing.state;
        state.local_device_id = own_id;
        state.target_device_id = own_id;
        state.position = { 0.5, 0.5 };
        state.desktop = desktop;
        state.pointer = desktop_centre(desktop);
    }
    if (services.watcher_displays) {
        std::shared_ptr<platform::DisplayList> displays = std::move(services.watcher_displays);
        start_or_warn(
            core, "displays",
            [core, channels, input, displays] { run_display_watcher(core, channels, input, displays); },
            false);
    }
    if (services.start_forwarding) services.start_forwarding(channels);
    const HookRouter router(core, input, std::move(services.presence), channels);
    for (const auto kind : { evtap::HookKind::Keyboard, evtap::HookKind::Mouse }) {
        start_or_warn(
            core, hook_role(kind),
            [core, input, router, kind] {
                async::raise_current_thread_priority();
                run_hook_thread(core, input, router, kind);
            },
            true);
    }
    return RunningCapture { channels };
}

} // namespace velmora::input
