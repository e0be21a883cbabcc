#include "core/layout_validation.hpp"

#include "core/key_views.hpp"
#include "model/layout_cells.hpp"

#include <array>
#include <cmath>
#include <set>
#include <string>

namespace velmora::core {
namespace {

// Within 2^-52 of a whole number: positions that went through floating-point arithmetic on
// another computer still count as whole.
bool is_whole_cell_count(double value)
{
    if (!std::isfinite(value)) return false;
    return std::fabs(value - std::round(value)) <= 0x1p-52;
}

bool has_valid_topology(const std::vector<model::DisplayInfo>& displays)
{
    std::size_t primaries = 0;
    for (const model::DisplayInfo& display : displays)
        if (display.primary) ++primaries;
    if (primaries != 1) return false;
    if (displays.size() == 1) return true; // the common case, without a set
    std::set<std::pair<std::int32_t, std::int32_t>> offsets;
    for (const model::DisplayInfo& display : displays)
        if (!offsets.emplace(display.offsetX, display.offsetY).second) return false;
    return true;
}

bool lies_inside_grid(const model::LayoutNode& node, const model::OffsetBounds& bounds)
{
    constexpr double size = static_cast<double>(layout_grid_size);
    if (node.y + node.height > size || node.x + node.width > size || node.x < 0 || node.y < 0) return false;
    // The node's size must be exactly what its displays span.
    return node.width == static_cast<double>(bounds.columns())
        && node.height == static_cast<double>(bounds.rows());
}

} // namespace

Result<void> validate_layout(const std::vector<model::LayoutNode>& layout)
{
    if (layout.empty()) return fail(empty_layout_text);
    KeyViews seen_ids; // views into the layout
    seen_ids.reserve(layout.size());
    // Every cell lies inside the grid once its node passed the grid check.
    std::array<bool, layout_grid_size * layout_grid_size> taken {};
    for (const model::LayoutNode& node : layout) {
        if (!seen_ids.insert(node.deviceId).second) return fail(duplicate_computer_text);
        if (node.displays.empty() || !is_whole_cell_count(node.x) || !is_whole_cell_count(node.y)
            || !is_whole_cell_count(node.width) || !is_whole_cell_count(node.height))
            return fail(invalid_geometry_text);
        if (!has_valid_topology(node.displays)) return fail(invalid_topology_text);
        const auto bounds = model::offset_bounds(node.displays);
        if (!lies_inside_grid(node, *bounds)) return fail(outside_grid_text);
        for (const model::DisplayInfo& display : node.displays) {
            const model::LayoutCell cell = model::display_cell(node, display, *bounds);
            if (cell.x < 0 || cell.y < 0 || cell.x >= layout_grid_size || cell.y >= layout_grid_size)
                return fail(outside_grid_text);
            bool& held = taken[static_cast<std::size_t>(cell.y * layout_grid_size + cell.x)];
            if (held) return fail(overlapping_displays_text);
            held = true;
        }
    }
    return {};
}

} // namespace velmora::core
