#pragma once
// The side of one computer's screen toward another, from their places in the layout (where the
// edge pulses are drawn).

#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "model/input/screen_edge.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora::core {

// From the centre of one node to the centre of the other; "left" when either has no node.
model::ScreenEdge direction_between_nodes(
    const std::vector<model::LayoutNode>& layout, std::string_view from_id, std::string_view to_id);

// From this computer toward `device_id`; "left" without a group. The caller holds the state lock.
model::ScreenEdge layout_direction_to(
    const std::optional<model::GroupState>& group, std::string_view own_id, std::string_view device_id);

} // namespace velmora::core
