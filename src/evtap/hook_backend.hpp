#pragma once
// The hook layer's interface to one platform: the two hooks, injection, and keeping input from
// the local desktop while it belongs to another computer.
//
// Two models of swallowing exist. Where the hook answers per event (Windows low-level hooks),
// the callback's answer decides: none swallows, an event passes. Where the system only lets a
// program observe input (X11), the answer is ignored and set_swallowing() grabs the keyboard and
// pointer instead; the pointer is then held at an anchor and cursor_position() reports it, so
// the moves still read as offsets from an unmoving cursor.

#include "base/async/program_thread.hpp"
#include "base/error.hpp"
#include "evtap/hook_error.hpp"
#include "evtap/hook_event.hpp"
#include "model/platform.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace velmora::evtap {

// Returns none to swallow the event, the event to let it pass.
using HookCallback = std::function<std::optional<HookEvent>(HookEvent)>;

enum class Swallowing : std::uint8_t { Off, On };

enum class SwallowModel : std::uint8_t {
    // The callback's answer decides for each event; set_swallowing() does nothing.
    PerEvent,
    // Answers are ignored; set_swallowing() keeps input from the desktop.
    WhileSwallowing,
};

class HookBackend {
public:
    virtual ~HookBackend() = default;

    // Installs the hook of `kind` and hands its events to `callback` on the calling thread until
    // `stop` is set. Fails at once when the hook cannot be installed. One hook of each kind at a
    // time, each on its own thread.
    virtual std::expected<void, HookError> run_hook(
        HookKind kind, HookCallback callback, const async::StopFlag& stop)
        = 0;

    // One event into the system as if it came from the devices. Moves are desktop pixels.
    // Called from one thread only (the injection worker).
    virtual std::expected<void, SimulateError> inject_event(const HookEventKind& kind) = 0;

    // Lets go of every key and button that injection holds down on this system, whoever
    // injected them, where the system keeps them after the injecting program is gone (a crash
    // must not leave a key held). How many were let go. Called from the injecting thread.
    virtual std::size_t release_held_injected_input() { return 0; }

    virtual SwallowModel swallow_model() const = 0;

    // Called on the mouse hook's thread it takes effect before returning and reports a refused
    // grab; from any other thread it is handed to that thread and the result is only logged.
    // `crossing` numbers the changes of input's target that ask for it: a request older than
    // one already made is dropped, so a late release cannot undo a newer crossing's grab.
    virtual Result<void> set_swallowing(Swallowing swallowing, std::uint64_t crossing) = 0;
    // A request that is not ordered against others (tests, tools): it counts as the newest.
    Result<void> set_swallowing(Swallowing swallowing) { return set_swallowing(swallowing, latest_crossing); }
    static constexpr std::uint64_t latest_crossing = (std::uint64_t { 1 } << 62) - 1;
    // The state in force (a request from another thread may still be on its way).
    virtual Swallowing swallowing() const = 0;

    // Where routing should take the cursor to be: the anchor while swallowing holds the pointer,
    // otherwise the position the mouse hook saw last; none before the first move.
    virtual std::optional<Move> cursor_position() const = 0;

    // The platform whose key and screenshot conventions this backend's events follow.
    virtual model::Platform platform() const = 0;
};

} // namespace velmora::evtap
