#pragma once
// The direction of another computer as seen from this one, where the clipboard pulse points.

#include "core/app_core.hpp"
#include "model/input/screen_edge.hpp"

#include <string_view>

namespace velmora::core {

// The first step of the routing graph toward the device over shared screen edges; without one,
// the direction between the two layout nodes; "left" without a group or a node.
model::ScreenEdge edge_toward_device(AppCore& core, std::string_view device_id);

} // namespace velmora::core
