#include "input/inject/injection_worker.hpp"

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "evtap/virtual_keys.hpp"
#include "input/capture/desktop_geometry.hpp"
#include "input/capture/qa_trace.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/receive/held_remote_input.hpp"
#include "model/input/traced_input.hpp"

#include <ranges>
#include <thread>

namespace velmora::input {
namespace {

using model::Key;
using model::KeyName;

// The exit interrupts the wait (InputService registers it), so an idle worker sleeps on.
constexpr auto idle_wait = std::chrono::minutes(1);

std::string_view injection_error_text()
{
    // The hook layer's one injection error carries nothing more to say.
    return "SimulateError";
}

bool inject_one(const InjectionCore& core, InjectionServices& services, const evtap::HookEventKind& kind)
{
    services.echoes->open_window(core.clock, echo_kind_of(kind), services.config.echo_window);
    return services.backend.inject_event(kind).has_value();
}

void report_injection_failure(const InjectionCore& core)
{
    core.reports.set_last_error(std::string(injection_rejected_prefix) + std::string(injection_error_text()));
}

void pause_after_key(InjectionServices& services)
{
    if (services.sleep)
        services.sleep(services.config.screenshot_key_pause);
    else
        std::this_thread::sleep_for(services.config.screenshot_key_pause);
}

// The shortcut that opens this computer's own screen-area screenshot: Win+Shift+S on Windows;
// on Linux desktops Shift+Print selects an area (GNOME, KDE and Xfce agree on it).
std::vector<Key> screenshot_keys(model::Platform platform)
{
    if (platform == model::Platform::Windows) return { KeyName::MetaLeft, KeyName::ShiftLeft, KeyName::KeyS };
    return { KeyName::ShiftLeft, KeyName::PrintScreen };
}

void play_screenshot_shortcut(const InjectionCore& core, InjectionServices& services)
{
    VELMORA_INFO(log_targets::input, "received native screenshot selection shortcut");
    append_qa_screenshot_trace("received native screenshot selection shortcut");
    const auto keys = screenshot_keys(services.backend.platform());
    std::vector<Key> pressed;
    const auto fail = [&] {
        // A sequence that stops halfway must not leave its keys down on this computer.
        for (Key key : pressed | std::views::reverse)
            (void)inject_one(core, services, evtap::KeyUp { key });
        report_injection_failure(core);
    };
    for (Key key : keys) {
        if (!inject_one(core, services, evtap::KeyDown { key })) return fail();
        pressed.push_back(key);
        pause_after_key(services);
    }
    while (!pressed.empty()) {
        const Key key = pressed.back();
        if (!inject_one(core, services, evtap::KeyUp { key })) return fail();
        pressed.pop_back();
        pause_after_key(services);
    }
}

void request_brightness_step(const InjectionCore& core, InjectionServices& services, bool up)
{
    if (!services.pointer) {
        core.reports.set_last_error(
            std::string(brightness_rejected_prefix) + "the pointer position could not be read");
        return;
    }
    auto position = services.pointer->pointer_position();
    if (!position) {
        core.reports.set_last_error(std::string(brightness_rejected_prefix) + position.error().message());
        return;
    }
    auto monitors = services.displays.monitors();
    const auto monitor = nearest_monitor(model::PixelPosition { double(position->x), double(position->y) },
        monitors ? *monitors : std::vector<platform::MonitorInfo> {});
    if (!monitor) {
        core.reports.set_last_error(std::string(brightness_rejected_prefix)
            + "the display under the pointer could not be identified");
        return;
    }
    if (!services.brightness) {
        core.reports.set_last_error(std::string(brightness_stopped_text));
        return;
    }
    BrightnessRequest request { monitor->id, up };
    {
        std::lock_guard lock(services.brightness->mutex);
        auto& waiting = services.brightness->waiting;
        if (waiting.empty() || waiting.back() != request) waiting.push_back(std::move(request));
    }
    if (!services.brightness->wake.send(true))
        core.reports.set_last_error(std::string(brightness_stopped_text));
}

void run_media_command(const InjectionCore& core, InjectionServices& services, Key key)
{
    // X11 has keys for fast forward and rewind: press and release, as a media key does.
    const bool sent = inject_one(core, services, evtap::KeyDown { key })
        && inject_one(core, services, evtap::KeyUp { key });
    if (sent)
        core.reports.clear_last_error_with_prefix(media_rejected_prefix);
    else
        core.reports.set_last_error(
            std::string(media_rejected_prefix) + " the media key could not be injected");
}

void inject_key(const InjectionCore& core, InjectionServices& services, const model::KeyInput& input)
{
    const Key key = input.key;
    const std::uint32_t code
        = key.is_unknown() && evtap::is_private_key_code(key.code()) ? key.code() & 0xFF : 0;
    if (code >= 12 && code <= 14) return;
    if (code == 4 || code == 5) {
        if (input.down) request_brightness_step(core, services, code == 4);
        return;
    }
    if (code == 10 || code == 11) {
        if (input.down) run_media_command(core, services, key);
        return;
    }
    if (key.is_unknown() && evtap::is_other_platform_code(key.code())) return;
    const evtap::HookEventKind event = input.down ? evtap::HookEventKind { evtap::KeyDown { key } }
                                                  : evtap::HookEventKind { evtap::KeyUp { key } };
    if (!inject_one(core, services, event)) report_injection_failure(core);
}

void inject_pointer(
    const InjectionCore& core, InjectionServices& services, const model::PointerInput& pointer)
{
    const model::DesktopRect desktop = virtual_desktop_rect(services.displays);
    auto monitors = services.displays.monitors();
    const model::PixelPosition pixel = clamp_to_monitor(pixel_on_desktop(desktop, pointer.x, pointer.y),
        monitors ? *monitors : std::vector<platform::MonitorInfo> {});
    if (services.pointer_echoes) services.pointer_echoes->injecting(pixel);
    if (!inject_one(core, services, evtap::Move { pixel.x, pixel.y })) {
        if (services.pointer_echoes) services.pointer_echoes->not_injected();
        return report_injection_failure(core);
    }
    const std::uint64_t count
        = core.counters.pointer_events_injected.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count < 4 || count % 60 == 0)
        VELMORA_INFO(log_targets::input, "remote pointer injection applied ({} events)", count);
}

void inject_remote_input(
    const InjectionCore& core, InjectionServices& services, const model::RemoteInput& input)
{
    std::visit(
        [&](const auto& event) {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, model::PointerInput>) {
                inject_pointer(core, services, event);
            } else if constexpr (std::is_same_v<Event, model::ButtonInput>) {
                const evtap::HookEventKind kind = event.down
                    ? evtap::HookEventKind { evtap::ButtonDown { event.button } }
                    : evtap::HookEventKind { evtap::ButtonUp { event.button } };
                if (!inject_one(core, services, kind)) report_injection_failure(core);
            } else if constexpr (std::is_same_v<Event, model::WheelInput>) {
                if (!inject_one(core, services, evtap::Wheel { event.delta_x, event.delta_y }))
                    report_injection_failure(core);
            } else if constexpr (std::is_same_v<Event, model::KeyInput>) {
                inject_key(core, services, event);
            } else {
                play_screenshot_shortcut(core, services);
            }
        },
        input);
}

void apply_transition(
    const InjectionCore& core, InjectionServices& services, const CursorTransition& transition)
{
    VELMORA_DEBUG(log_targets::input, "applying input transition to {} (cursor_visible={}, propose_video={})",
        transition.target_device_id, transition.show_cursor, transition.propose_video);
    const bool stale = transition.unless_remote_moves_after && services.pointer_echoes
        && services.pointer_echoes->injected_since(EchoStanding { *transition.unless_remote_moves_after, 0 });
    if (stale)
        VELMORA_DEBUG(log_targets::input,
            "a hand's move older than remote pointer input injected since took nothing back: the cursor "
            "stays");
    if (transition.cursor && !stale) {
        if (!inject_one(core, services, evtap::Move { transition.cursor->x, transition.cursor->y }))
            core.reports.set_last_error(
                std::string(cursor_transition_rejected_prefix) + std::string(injection_error_text()));
    }
    if (services.cursor) {
        const auto state
            = transition.show_cursor ? platform::CursorState::Visible : platform::CursorState::Hidden;
        if (auto changed = services.cursor->set_cursor_state(state); !changed)
            VELMORA_WARN(log_targets::input, "cursor visibility transition failed: {}", changed.error());
    }
    VELMORA_DEBUG(log_targets::input, "finishing input transition to {} (propose_video={})",
        transition.target_device_id, transition.propose_video);
    set_active_route(core, transition.target_device_id);
    const std::string own_id = core.group.routing_view()->own_id;
    if (transition.target_device_id == own_id && services.leases.end_lease_on_input_return) {
        bool viewing = false;
        {
            auto runtime = core.leases.runtime().read();
            viewing = runtime->video_lease && runtime->video_lease->viewerDeviceId == own_id;
        }
        if (viewing) {
            if (auto handle = services.core_handle.lock()) services.leases.end_lease_on_input_return(handle);
        }
    }
    if (transition.propose_video && services.leases.propose_remote_view) {
        if (auto handle = services.core_handle.lock())
            services.leases.propose_remote_view(handle, transition.target_device_id);
    }
    if (transition.warp) transition.warp->done.store(true, std::memory_order_release);
}

} // namespace

void set_active_route(const InjectionCore& core, std::string_view target)
{
    const std::string own_id = core.group.routing_view()->own_id;
    {
        auto runtime = core.leases.runtime().write();
        if (target == own_id) {
            runtime->active_routes.erase(own_id);
        } else {
            runtime->active_routes[own_id]
                = model::ActiveRoute { own_id, std::string(target), new_uuid_v4(core.random), true };
        }
    }
    core.reports.emit_snapshot();
}

void execute_injection_command(
    const InjectionCore& core, InjectionServices& services, const InjectionCommand& command)
{
    if (const auto* transition = std::get_if<CursorTransition>(&command))
        apply_transition(core, services, *transition);
    else
        inject_remote_input(core, services, std::get<model::RemoteInput>(command));
}

namespace {

// The releases go straight to the desktop: this is the injecting thread.
void release_silent_senders(const InjectionCore& core, InjectionServices& services)
{
    std::vector<SilentSenderInput> silent;
    {
        auto table = services.held->lock();
        silent = take_silent_sender_input(
            *table, *services.hearing, core.clock.now(), services.config.held_silence_limit);
    }
    for (const SilentSenderInput& sender : silent) {
        VELMORA_INFO(log_targets::input,
            "letting go of {} keys and buttons held by {}: nothing heard for {} ms", sender.releases.size(),
            sender.sender_id, services.config.held_silence_limit.count());
        for (const model::RemoteInput& release : sender.releases)
            inject_remote_input(core, services, release);
    }
}

} // namespace

void run_injection_worker(const InjectionCore& core, InjectionServices& services, InjectionQueue& queue)
{
    if (const std::size_t released = services.backend.release_held_injected_input(); released > 0)
        VELMORA_INFO(log_targets::input, "let go of {} keys and buttons that injection left held", released);
    const auto execute = [&](const InjectionCommand& command) {
        if (const auto* input = std::get_if<model::RemoteInput>(&command))
            model::trace_key(stage_trace::Point::Picked, *input);
        execute_injection_command(core, services, command);
    };
    while (!core.exit_requested.stop_requested()) {
        // While a sender holds something here, the wait is short enough to notice its silence.
        // The flag is set before the table is read: a sender that records a hold after the
        // read sees the flag and interrupts the wait.
        services.waiting_long->store(true);
        const bool holding = services.hearing && services.held && !services.held->lock()->empty();
        if (holding) services.waiting_long->store(false);
        queue.run_next_for(holding ? services.config.held_silence_check : idle_wait, execute);
        services.waiting_long->store(false);
        if (holding) queue.run_with_turn([&] { release_silent_senders(core, services); });
    }
    for (int round = 0; round < services.config.exit_drain_rounds; ++round) {
        if (!queue.run_next_for(services.config.exit_drain_idle, execute)) break;
    }
    for (const InjectionCommand& command : queue.close_and_take())
        execute_injection_command(core, services, command);
}

bool injects_at_once(const model::RemoteInput& input)
{
    // The screenshot shortcut sleeps between its keys: it stays on the worker.
    return !std::holds_alternative<model::ScreenshotSelection>(input);
}

} // namespace velmora::input
