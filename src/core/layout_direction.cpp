#include "core/layout_direction.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::core {
namespace {

// A direction counts as straight while it is more than 1.7 times closer to one axis.
constexpr double straight_ratio = 1.7;

const model::LayoutNode* node_of(const std::vector<model::LayoutNode>& layout, std::string_view id)
{
    const auto found = std::find_if(
        layout.begin(), layout.end(), [&](const model::LayoutNode& node) { return node.deviceId == id; });
    return found == layout.end() ? nullptr : &*found;
}

} // namespace

model::ScreenEdge direction_between_nodes(
    const std::vector<model::LayoutNode>& layout, std::string_view from_id, std::string_view to_id)
{
    using model::ScreenEdge;
    const auto* from = node_of(layout, from_id);
    const auto* to = node_of(layout, to_id);
    if (!from || !to) return ScreenEdge::Left;
    const double dx = (to->x + to->width / 2) - (from->x + from->width / 2);
    const double dy = (to->y + to->height / 2) - (from->y + from->height / 2);
    if (std::fabs(dx) > straight_ratio * std::fabs(dy)) return dx >= 0 ? ScreenEdge::Right : ScreenEdge::Left;
    if (std::fabs(dy) > straight_ratio * std::fabs(dx)) return dy >= 0 ? ScreenEdge::Bottom : ScreenEdge::Top;
    if (dy >= 0) return dx >= 0 ? ScreenEdge::BottomRight : ScreenEdge::BottomLeft;
    return dx >= 0 ? ScreenEdge::TopRight : ScreenEdge::TopLeft;
}

model::ScreenEdge layout_direction_to(
    const std::optional<model::GroupState>& group, std::string_view own_id, std::string_view device_id)
{
    if (!group) return model::ScreenEdge::Left;
    return direction_between_nodes(group->layout, own_id, device_id);
}

} // namespace velmora::core
