#pragma once
// Starting input capture: the routing state, the channels between the hook threads and the
// forwarding task, the display watcher and the two hook threads. Started once, when system
// permissions are first complete; until then nothing is hooked or injected.

#include "base/async/published_ptr.hpp"
#include "core/input_view.hpp"
#include "core/presence/presence_view.hpp"
#include "core/routing_view.hpp"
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

// This computer's desktop and monitors as last read from the system: the hook path reads this
// copy instead of asking the system on every move.
struct LocalDesktop {
    model::DesktopRect rect;
    std::vector<platform::MonitorInfo> monitors;
};
LocalDesktop read_local_desktop(platform::DisplayList& displays);

// What routing answers the hook for one event.
enum class HookAnswer : std::uint8_t { Pass, Swallow };

// What the hook threads, the display watcher and the forwarding task share.
struct CaptureChannels {
    SharedRoutingState routing;
    ThreadQueue<ForwardedInput> discrete;
    LatestValue<PointerTarget> pointer;
    LatestValue<LeaseCursor> lease_cursor;
    async::PublishedPtr<const LocalDesktop> local_desktop;
};

struct CaptureServices {
    std::shared_ptr<InputService> input;
    // The display watcher's own.
    std::unique_ptr<platform::DisplayList> watcher_displays;
    // How the other members stand, for the routing; unset: every event passes (nothing is
    // routed away from this computer).
    std::shared_ptr<const core::PresenceView> presence;
    // Starts the forwarding task that drains the channels; unset: nothing is forwarded.
    std::function<void(std::shared_ptr<CaptureChannels>)> start_forwarding;
};

inline constexpr std::string_view hook_start_notice_prefix = "Keyboard and mouse sharing could not start: ";
inline constexpr std::string_view hook_start_notice_clear = "Keyboard and mouse sharing could not start:";

struct RunningCapture {
    std::shared_ptr<CaptureChannels> channels;
};

// Never fails: a thread that cannot start is logged (a hook thread also leaves the start
// notice) and the rest starts all the same.
RunningCapture start_input_capture(const core::InputView& core, CaptureServices services);

// One pass of the display watcher over the routing state.
void watch_displays_once(
    const core::InputView& core, InputService& input, CaptureChannels& channels, model::DesktopRect desktop);

// A changed identity moves the local id, and a target equal to the old id with it.
void follow_local_device_id(InputRoutingState& state, const std::string& own_id);

enum class BoundsRefresh : std::uint8_t { Unchanged, Refreshed, Reclaimed };
// A changed desktop rectangle is stored. While input is local the pointer (the event's position
// when given, else the old one) is clamped into it: Refreshed. While input is remote: Reclaimed,
// for the caller to take input home.
BoundsRefresh refresh_desktop_bounds(InputRoutingState& state, model::DesktopRect desktop,
    std::optional<model::PixelPosition> event_position = {});

// Where the desktop lets go of input only while swallowing (X11): input at home lets it go.
// `crossing` is the routing state's count when input was found at home.
void release_swallowing_when_home(evtap::HookBackend& backend, std::uint64_t crossing);

// Takes input home to the desktop centre; the old target, when input was remote.
std::optional<std::string> take_input_home(InputRoutingState& state);
// The transition that shows the cursor at the stored pointer on this computer.
CursorTransition home_transition(const InputRoutingState& state);

} // namespace velmora::input

namespace velmora::input {

// A computer's platform among the view's members (this computer's own for its id).
std::optional<model::Platform> platform_of(const core::RoutingView& view, std::string_view id);

// Carries held input from `old_target` to `new_target`, members as `view` has them: other
// computers' part goes on the discrete-input channel at once; this computer's part is handed
// back, for the caller to post to the injection worker after unlocking the routing state (a
// failed post emits a notice).
[[nodiscard]] std::vector<model::RemoteInput> carry_held_input(const core::RoutingView& view,
    model::Platform local_platform, ThreadQueue<ForwardedInput>& discrete,
    const std::vector<core::HeldInput>& held, const std::string& old_target, const std::string& new_target);

// Queues this computer's part of carried input while the routing state is still locked, so
// that whatever the hooks queue after the unlock lands behind it, and notes what went down or
// up in pressed_at_home. False when the worker stopped: the caller leaves the notice, unlocked.
[[nodiscard]] bool queue_carried_home(
    InputRoutingState& state, InputService& input, std::vector<model::RemoteInput> local);

// The person let go of `released`: when this program pressed it here for them, its release is
// queued behind that press, whichever of the two reaches the desktop first. False when the
// worker stopped.
[[nodiscard]] bool release_pressed_at_home(
    InputRoutingState& state, InputService& input, const core::HeldInput& released);

} // namespace velmora::input
