#pragma once
// Starting input capture: the routing state, the channels between the hook threads and the
// forwarding task, the display watcher and the two hook threads. Started once, when system
// permissions are first complete; until then nothing is hooked or injected.

#include "core/app_core.hpp"
#include "evtap/hook_backend.hpp"
#include "input/capture/routing_state.hpp"
#include "input/input_service.hpp"
#include "input/latest_value.hpp"
#include "input/thread_queue.hpp"
#include "platform/display_list.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::input {

// What the hook threads, the display watcher and the forwarding task share.
struct CaptureChannels {
    SharedRoutingState routing;
    ThreadQueue<ForwardedInput> discrete;
    LatestValue<PointerTarget> pointer;
    LatestValue<LeaseCursor> lease_cursor;
};

// The routing of one hook event: none swallows it, the event passes.
using HookRouter
    = std::function<std::optional<evtap::HookEvent>(core::AppCore&, CaptureChannels&, evtap::HookEvent)>;

struct CaptureServices {
    std::shared_ptr<InputService> input;
    // The display watcher's own.
    std::unique_ptr<platform::DisplayList> watcher_displays;
    // Unset: every event passes (nothing is routed away from this computer).
    HookRouter router;
    // Starts the forwarding task that drains the channels; unset: nothing is forwarded.
    std::function<void(std::shared_ptr<core::AppCore>, std::shared_ptr<CaptureChannels>)> start_forwarding;
};

inline constexpr std::string_view hook_start_notice_prefix = "Keyboard and mouse sharing could not start: ";

struct RunningCapture {
    std::shared_ptr<CaptureChannels> channels;
};

// Never fails: a thread that cannot start is logged (a hook thread also leaves the start
// notice) and the rest starts all the same.
RunningCapture start_input_capture(std::shared_ptr<core::AppCore> core, CaptureServices services);

// The callback a hook thread installs: clears the start notice on the first event after an
// install, routes, and logs a slow answer.
std::optional<evtap::HookEvent> input_hook_callback(core::AppCore& core, CaptureChannels& channels,
    const HookRouter& router, std::atomic<bool>& start_notice_pending, const InputConfig& config,
    evtap::HookEvent event);

// One pass of the display watcher over the routing state.
void watch_displays_once(
    core::AppCore& core, InputService& input, CaptureChannels& channels, DesktopRect desktop);

// A changed identity moves the local id, and a target equal to the old id with it.
void follow_local_device_id(InputRoutingState& state, const std::string& own_id);

enum class BoundsRefresh : std::uint8_t { Unchanged, Refreshed, Reclaimed };
// The desktop rectangle changed (no event position): clamp the pointer while input is local,
// take input home to the centre while it is remote.
BoundsRefresh refresh_desktop_bounds(InputRoutingState& state, DesktopRect desktop);

} // namespace velmora::input

namespace velmora::input {

// Carries held input from `old_target` to `new_target`: other computers' part goes on the
// discrete-input channel at once; this computer's part is handed back, for the caller to post
// to the injection worker after unlocking the routing state (a failed post emits a notice).
[[nodiscard]] std::vector<model::RemoteInput> carry_held_input(core::AppCore& core,
    model::Platform local_platform, ThreadQueue<ForwardedInput>& discrete,
    const std::vector<core::HeldInput>& held, const std::string& old_target, const std::string& new_target);

} // namespace velmora::input
