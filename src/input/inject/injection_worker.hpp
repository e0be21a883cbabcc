#pragma once
// The injection worker: everything this computer does to its own keyboard, pointer and cursor
// on behalf of the group, one command at a time on the thread "velmora-injection".

#include "base/async/program_thread.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "core/app_core_fwd.hpp"
#include "core/core_counters.hpp"
#include "core/core_reports.hpp"
#include "core/group_identity.hpp"
#include "core/lease_runtime.hpp"
#include "evtap/hook_backend.hpp"
#include "input/capture/routing_state.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/inject/remote_pointer_echoes.hpp"
#include "input/input_config.hpp"
#include "input/receive/held_remote_input.hpp"
#include "input/receive/sender_hearing.hpp"
#include "input/thread_queue.hpp"
#include "input/worker_queue.hpp"
#include "platform/cursor_visibility.hpp"
#include "platform/display_list.hpp"
#include "platform/pointer_locator.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace velmora::input {

using InjectionCommand = std::variant<CursorTransition, model::RemoteInput>;
// A receiving loop injects an event itself while the worker is idle (see WorkerQueue).
using InjectionQueue = WorkerQueue<InjectionCommand>;

// A brightness step for the monitor nearest the pointer, for the brightness worker.
struct BrightnessRequest {
    std::string monitor_id;
    bool up = true;
    friend bool operator==(const BrightnessRequest&, const BrightnessRequest&) = default;
};

struct BrightnessQueue {
    std::mutex mutex;
    std::deque<BrightnessRequest> waiting;
    // One wake-up per request; closed when the worker is gone.
    ThreadQueue<bool> wake;
};

// What the lease service does when input comes home or a view is to be proposed; the worker
// starts them and does not wait.
struct LeaseHooks {
    std::function<void(std::shared_ptr<core::AppCore>)> end_lease_on_input_return;
    std::function<void(std::shared_ptr<core::AppCore>, std::string target)> propose_remote_view;
    // Physical input on a computer another one is viewing ends the view.
    std::function<void(std::shared_ptr<core::AppCore>)> end_lease_on_physical_input;
};

struct InjectionServices {
    evtap::HookBackend& backend;
    // The worker's own: the objects behind these are used from one thread.
    platform::DisplayList& displays;
    platform::CursorVisibility* cursor = nullptr;
    platform::PointerLocator* pointer = nullptr;
    InputConfig config;
    LeaseHooks leases;
    // The handle the lease hooks are given.
    std::weak_ptr<core::AppCore> core_handle;
    // Unset: the brightness worker was never started.
    std::shared_ptr<BrightnessQueue> brightness;
    std::function<void(std::chrono::milliseconds)> sleep;
    // When each remote sender was last heard, and what each holds down here; unset: held input
    // is let go only as links end.
    std::shared_ptr<const SenderHearing> hearing;
    std::shared_ptr<HeldRemoteInput> held;
    // Unset: remote pointer moves are not followed back through the hook.
    std::shared_ptr<RemotePointerEchoes> pointer_echoes;
    // Set while the worker waits long, nothing being held here: a sender that comes to hold
    // something then interrupts the wait so that the worker watches for its silence.
    std::shared_ptr<std::atomic<bool>> waiting_long = std::make_shared<std::atomic<bool>>(false);
    // The echo windows opened before each injection, for the hooks.
    std::shared_ptr<EchoHandoffs> echoes = std::make_shared<EchoHandoffs>();
};

// The parts of its core the worker uses (input_service.hpp builds them from the core). The core
// outlives the worker, one of its threads.
struct InjectionCore {
    // Ends the receiving loop.
    const async::StopFlag& exit_requested;
    // The count of injected moves.
    core::CoreCounters& counters;
    const MonotonicClock& clock;
    // Fresh route ids.
    RandomSource& random;
    // This computer's id, from the routing view.
    const core::GroupIdentity& group;
    // The video lease this computer may be viewing, and its active route.
    core::LeaseRuntime& leases;
    // Notices and the snapshot.
    const core::CoreReports& reports;
};

// Runs one command to completion.
void execute_injection_command(
    const InjectionCore& core, InjectionServices& services, const InjectionCommand& command);

// Lets go of what injection left held (a crash of an earlier run), then receives until the core
// exits, letting go of what a silent sender holds, then injects what is still queued (releases
// posted on the way out must not be lost) and closes the queue.
void run_injection_worker(const InjectionCore& core, InjectionServices& services, InjectionQueue& queue);

// Whether a receiving loop may inject `input` on its own thread while the worker is idle:
// every event but those that wait between their steps.
bool injects_at_once(const model::RemoteInput& input);

// Records this computer's route to `target` (a fresh route id each time; removed when the
// target is this computer) and emits the snapshot.
void set_active_route(const InjectionCore& core, std::string_view target);

inline constexpr std::string_view injection_rejected_prefix = "Remote input injection was rejected: ";
inline constexpr std::string_view media_rejected_prefix = "Remote media command was rejected:";
inline constexpr std::string_view brightness_rejected_prefix = "Remote brightness control was rejected: ";
inline constexpr std::string_view brightness_stopped_text = "Remote brightness control stopped unexpectedly";
inline constexpr std::string_view cursor_transition_rejected_prefix
    = "Local cursor transition was rejected: ";

} // namespace velmora::input
