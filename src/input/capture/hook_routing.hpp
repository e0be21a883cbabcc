#pragma once
// Routing one hook event while the system holds it: it passes to this computer's desktop or is
// swallowed, and input crosses screen edges, is forwarded to the computer that has it, or comes
// back. Runs on the hook threads: it reads the published routing view, memory-only tables and
// the presence view it was built with (asked once per event, for the target), never the state
// mutex (a save may hold it) and never the network.

#include "core/app_core_fwd.hpp"
#include "core/presence/presence_view.hpp"
#include "core/process_flags.hpp"
#include "core/routing_view.hpp"
#include "evtap/hook_event.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"
#include "model/input/screen_edge.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::input {

enum class HookAnswer : std::uint8_t { Pass, Swallow };

// Routes the hook events of one capture; what it keeps between events is its own.
class HookRouter {
public:
    // `presence` answers how the other members stand while the core lives.
    HookRouter(std::shared_ptr<InputService> input, std::shared_ptr<const core::PresenceView> presence);

    HookAnswer route(core::AppCore& core, CaptureChannels& channels, const evtap::HookEvent& event);

private:
    // Starts the end of a lease this computer is viewed under, once per lease.
    void start_lease_end_once(core::AppCore& core, const core::RoutingView& view);

    std::shared_ptr<InputService> m_input;
    std::shared_ptr<const core::PresenceView> m_presence;
    // The lease whose end physical input here has started already.
    std::mutex m_lease_end_mutex;
    std::string m_lease_end_started;
};

// The routing start_input_capture installs.
HookRouting make_hook_router(
    std::shared_ptr<InputService> input, std::shared_ptr<const core::PresenceView> presence);

inline constexpr std::string_view input_returned_prefix = "Input returned to this computer: ";
inline constexpr std::string_view input_returned_clear = "Input returned to this computer:";

// A send to `target` failed: input comes home (when `target` still has it), the notice names the
// computer, and what the user still holds goes down on this computer. Nothing goes to `target`.
void return_input_after_send_failure(core::AppCore& core, InputService& input, CaptureChannels& channels,
    const std::string& target, std::string_view error);

// Takes input home only while `expected` is still the target; the centre pixel when it did.
std::optional<model::PixelPosition> reclaim_input_from(InputRoutingState& state, const std::string& expected);

struct NeighbourHit {
    std::string device_id;
    double entry = 0.0; // along the neighbour's opposite edge, within [0.001, 0.999]
};

// Who lies beyond `edge` of `from` at `along`, among this computer and the members that are
// reachable and not paused.
std::optional<NeighbourHit> neighbor_across_edge(core::AppCore& core, const core::PresenceView& presence,
    const core::RoutingView& view, std::string_view from, model::ScreenEdge edge, double along);

// The display of `device_id` under the normalised point (the nearest one when none holds it),
// as a part of that computer's whole desktop; none without a layout entry or displays.
std::optional<model::NormalRect> display_rect_at(
    const core::RoutingView& view, std::string_view device_id, model::NormalPoint point);

// Where the local crossing rule finds an edge for a move from `previous` to `next`, and the
// along position; none inside the bands or when not moving toward the band's edge.
struct EdgeHit {
    model::ScreenEdge edge = model::ScreenEdge::Left;
    double along = 0.0;
};
std::optional<EdgeHit> local_edge_hit(const model::DesktopRect& desktop, model::PixelPosition previous,
    model::PixelPosition next, model::NormalPoint position);

// Where the pointer enters the neighbour when it crossed `edge` of the computer left.
model::NormalPoint entry_position(model::ScreenEdge edge, double entry);

} // namespace velmora::input
