#pragma once
// The routing state the hook threads, the display watcher and the forwarding task share, and
// the items they hand to the injection worker and the forwarding task.

#include "core/core_tables.hpp"
#include "core/ranked_lock.hpp"
#include "model/geometry.hpp"
#include "model/input/remote_input.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::input {

inline model::PixelPosition desktop_centre(const model::DesktopRect& desktop)
{
    return { desktop.left + desktop.width * 0.5, desktop.top + desktop.height * 0.5 };
}

// Set by the injection worker once it moved the cursor for a warp.
struct CursorWarp {
    std::atomic<bool> done { false };
};

// A computer's id as queued items carry it: shared, so that an event queued for the target
// copies a handle instead of the text (which would allocate on every event).
class TargetId {
public:
    TargetId() = default;
    // Allocates: made once per change of target, not per event.
    TargetId(std::string id)
        : m_id(std::make_shared<const std::string>(std::move(id)))
    {
    }
    std::string_view text() const { return m_id ? std::string_view(*m_id) : std::string_view(); }
    friend bool operator==(const TargetId& id, std::string_view text) { return id.text() == text; }

private:
    std::shared_ptr<const std::string> m_id;
};

struct InputRoutingState {
    std::string local_device_id;
    // Input is local while it equals local_device_id.
    std::string target_device_id;
    std::vector<core::HeldInput> held_inputs; // press order, no duplicates
    std::vector<model::Key> suppressed_keys;
    // What this program pressed here on the person's behalf, as input they held came home, and
    // has not let go of yet. The injection worker presses them some time later: the person's
    // own release may reach the desktop first, so it is injected too, behind the press.
    std::vector<core::HeldInput> pressed_at_home;
    model::NormalPoint position { 0.5, 0.5 }; // on the target
    model::PixelPosition pointer; // local desktop pixels
    model::DesktopRect desktop;
    std::shared_ptr<CursorWarp> pending_warp;
    model::PixelPosition warp_target;
    // When pending_warp was made: a warp the worker never reports done is given up after a while.
    std::chrono::steady_clock::time_point warp_made_at {};
    // Counts the changes of target. A request to hold or release the desktop's input carries
    // the count it was made at, so that a late one cannot undo what a newer change asked for.
    std::uint64_t crossing = 0;

    bool input_is_local() const { return target_device_id == local_device_id; }
    // The target's id for queued items, made again only after the target changed.
    const TargetId& target_handle()
    {
        if (target_id_handle != target_device_id) target_id_handle = TargetId(target_device_id);
        return target_id_handle;
    }
    TargetId target_id_handle;
};

struct SharedRoutingState {
    // First in the lock order: the routing takes the core's other locks while it holds it.
    core::RankedMutex<core::LockRank::InputRouting> mutex;
    InputRoutingState state;
};

struct CursorTransition {
    std::optional<model::PixelPosition> cursor;
    std::string target_device_id;
    std::shared_ptr<CursorWarp> warp;
    bool show_cursor = true;
    bool propose_video = false;
    // A reclaim by a hand's move, read when the hook had seen this many remote pointer moves:
    // a remote move injected since came after the hand's, so the cursor move is left out.
    std::optional<std::uint64_t> unless_remote_moves_after;
};

// Buttons, wheel, keys and the screenshot shortcut, in order, to one computer.
struct ForwardedInput {
    TargetId target_device_id;
    model::RemoteInput input;
};

// The latest pointer position for the target; only the newest one matters.
struct PointerTarget {
    TargetId target_device_id;
    model::PointerInput input;
};

struct LeaseCursor {
    std::string lease_id;
    double x = 0.0;
    double y = 0.0;
    bool visible = true;
};

} // namespace velmora::input
