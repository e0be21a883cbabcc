#include "model/layout_cells.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::model {

std::int64_t layout_coordinate(double value)
{
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value)) return 0;
    // Compare before converting: a double outside the target range must never be cast.
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(lowest)) return lowest;
    if (rounded >= static_cast<double>(highest)) return highest;
    return static_cast<std::int64_t>(rounded);
}

std::optional<OffsetBounds> offset_bounds(const std::vector<DisplayInfo>& displays)
{
    if (displays.empty()) return std::nullopt;
    OffsetBounds bounds { displays.front().offsetX, displays.front().offsetY, displays.front().offsetX,
        displays.front().offsetY };
    for (const DisplayInfo& display : displays) {
        bounds.min_x = std::min<std::int64_t>(bounds.min_x, display.offsetX);
        bounds.min_y = std::min<std::int64_t>(bounds.min_y, display.offsetY);
        bounds.max_x = std::max<std::int64_t>(bounds.max_x, display.offsetX);
        bounds.max_y = std::max<std::int64_t>(bounds.max_y, display.offsetY);
    }
    return bounds;
}

LayoutCell display_cell(const LayoutNode& node, const DisplayInfo& display, const OffsetBounds& bounds)
{
    return LayoutCell { layout_coordinate(node.x) + display.offsetX - bounds.min_x,
        layout_coordinate(node.y) + display.offsetY - bounds.min_y };
}

std::vector<LayoutCell> node_cells(const LayoutNode& node)
{
    std::vector<LayoutCell> cells;
    const auto bounds = offset_bounds(node.displays);
    if (!bounds) return cells;
    cells.reserve(node.displays.size());
    for (const DisplayInfo& display : node.displays)
        cells.push_back(display_cell(node, display, *bounds));
    return cells;
}

} // namespace velmora::model
