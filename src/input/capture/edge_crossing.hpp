#pragma once
// Where the pointer leaves a computer's desktop and where it enters the next one: the local
// crossing bands, the neighbour beyond an edge of the layout, and the entry point there.

#include "core/input_view.hpp"
#include "core/presence/presence_view.hpp"
#include "core/routing_view.hpp"
#include "model/geometry.hpp"
#include "model/input/screen_edge.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::input {

struct NeighbourHit {
    std::string device_id;
    double entry = 0.0; // along the neighbour's opposite edge, within [0.001, 0.999]
};

// Who lies beyond `edge` of `from` at `along`, among this computer and the members that are
// reachable and not paused.
std::optional<NeighbourHit> neighbor_across_edge(const core::InputView& core,
    const core::PresenceView& presence, const core::RoutingView& view, std::string_view from,
    model::ScreenEdge edge, double along);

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
