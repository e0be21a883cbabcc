#include "core/layout_placement.hpp"

#include "core/layout_validation.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>
#include <utility>

namespace velmora::core {

using model::DisplayInfo;
using model::LayoutCell;
using model::LayoutNode;

const std::array<LayoutCell, placement_table_size> placement_table { {
    { 2, 2 }, { 3, 2 }, { 1, 2 }, { 2, 1 }, { 2, 3 }, //
    { 4, 2 }, { 0, 2 }, { 3, 1 }, { 3, 3 }, { 1, 1 }, //
    { 1, 3 }, { 2, 0 }, { 2, 4 }, { 4, 1 }, { 4, 3 }, //
    { 0, 1 }, { 0, 3 }, { 3, 0 }, { 3, 4 }, { 1, 0 }, //
    { 1, 4 }, { 4, 0 }, { 4, 4 }, { 0, 0 }, { 0, 4 }, //
} };

namespace {

std::vector<LayoutCell> cells_of(const std::vector<LayoutNode>& nodes)
{
    std::vector<LayoutCell> cells;
    for (const LayoutNode& node : nodes) {
        const auto node_cells = model::node_cells(node);
        cells.insert(cells.end(), node_cells.begin(), node_cells.end());
    }
    return cells;
}

std::vector<DisplayInfo> cleaned_displays(std::vector<DisplayInfo> displays)
{
    std::erase_if(
        displays, [](const DisplayInfo& display) { return display.width == 0 || display.height == 0; });
    std::stable_sort(displays.begin(), displays.end(), [](const DisplayInfo& left, const DisplayInfo& right) {
        return std::tuple(!left.primary, left.offsetY, left.offsetX)
            < std::tuple(!right.primary, right.offsetY, right.offsetX);
    });
    std::set<std::pair<std::int32_t, std::int32_t>> offsets;
    std::erase_if(displays, [&](const DisplayInfo& display) {
        return !offsets.emplace(display.offsetX, display.offsetY).second;
    });
    // Primaries sort first, so the first display is the first primary, or the first of all.
    for (std::size_t i = 0; i < displays.size(); ++i)
        displays[i].primary = i == 0;
    const auto bounds = model::offset_bounds(displays);
    if (!bounds || bounds->columns() > layout_grid_size || bounds->rows() > layout_grid_size)
        return { model::fallback_display() };
    return displays;
}

} // namespace

LayoutCell preferred_cell(std::size_t member_position)
{
    return placement_table[std::min(member_position, placement_table_size - 1)];
}

std::array<LayoutCell, placement_table_size> candidate_cells(LayoutCell preferred)
{
    auto cells = placement_table;
    auto key = [&](const LayoutCell& cell) {
        const std::int64_t across = std::llabs(cell.x - preferred.x);
        const std::int64_t down = std::llabs(cell.y - preferred.y);
        return std::tuple(across + down, down, cell.y, cell.x);
    };
    std::sort(cells.begin(), cells.end(),
        [&](const LayoutCell& left, const LayoutCell& right) { return key(left) < key(right); });
    return cells;
}

namespace {

// A node for displays already cleaned, with their bounds, placed by its primary at `cell`.
std::optional<LayoutNode> place_cleaned(std::string device_id, std::vector<DisplayInfo> displays,
    const model::OffsetBounds& bounds, LayoutCell cell)
{
    const DisplayInfo& primary = displays.front();
    const std::int64_t x = cell.x + bounds.min_x - primary.offsetX;
    const std::int64_t y = cell.y + bounds.min_y - primary.offsetY;
    if (x < 0 || y < 0 || x + bounds.columns() > layout_grid_size || y + bounds.rows() > layout_grid_size)
        return std::nullopt;
    return LayoutNode { .deviceId = std::move(device_id),
        .x = static_cast<double>(x),
        .y = static_cast<double>(y),
        .width = static_cast<double>(bounds.columns()),
        .height = static_cast<double>(bounds.rows()),
        .displays = std::move(displays) };
}

bool inside_grid(const LayoutCell& cell)
{
    return cell.x >= 0 && cell.y >= 0 && cell.x < layout_grid_size && cell.y < layout_grid_size;
}

} // namespace

std::optional<LayoutNode> place_layout_node(
    std::string device_id, std::vector<DisplayInfo> displays, LayoutCell cell)
{
    displays = cleaned_displays(std::move(displays));
    const auto bounds = *model::offset_bounds(displays);
    return place_cleaned(std::move(device_id), std::move(displays), bounds, cell);
}

std::optional<LayoutNode> find_layout_slot(std::string_view device_id, std::vector<DisplayInfo> displays,
    LayoutCell preferred, const std::vector<LayoutNode>& other_nodes)
{
    const auto taken_list = cells_of(other_nodes);
    const std::set<LayoutCell> taken(taken_list.begin(), taken_list.end());
    // Every node takes a cell: a full grid has room for none, however many members wait.
    const auto free_cells = layout_grid_size * layout_grid_size
        - static_cast<std::int64_t>(std::count_if(taken.begin(), taken.end(), inside_grid));
    if (free_cells <= 0) return std::nullopt;
    displays = cleaned_displays(std::move(displays));
    const auto bounds = *model::offset_bounds(displays);
    for (const LayoutCell& cell : candidate_cells(preferred)) {
        auto node = place_cleaned(std::string(device_id), displays, bounds, cell);
        if (!node) continue;
        const auto cells = model::node_cells(*node);
        if (std::none_of(cells.begin(), cells.end(), [&](const LayoutCell& c) { return taken.contains(c); }))
            return node;
    }
    return std::nullopt;
}

namespace {

std::size_t member_position(const std::vector<model::GroupMember>& members, std::string_view id)
{
    const auto found = std::find_if(
        members.begin(), members.end(), [&](const model::GroupMember& member) { return member.id == id; });
    return static_cast<std::size_t>(found - members.begin());
}

bool has_node(const std::vector<LayoutNode>& layout, std::string_view id)
{
    return std::any_of(
        layout.begin(), layout.end(), [&](const LayoutNode& node) { return node.deviceId == id; });
}

} // namespace

void sync_layout_with_members(std::vector<LayoutNode>& layout, const std::vector<model::GroupMember>& members)
{
    std::erase_if(layout,
        [&](const LayoutNode& node) { return member_position(members, node.deviceId) == members.size(); });
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (has_node(layout, members[k].id)) continue;
        auto node = find_layout_slot(members[k].id, { model::fallback_display() }, preferred_cell(k), layout);
        // One display fits any free cell, so the grid is full and stays full for the rest.
        if (!node) break;
        layout.push_back(std::move(*node));
    }
    std::vector<std::pair<std::size_t, LayoutNode>> ordered;
    ordered.reserve(layout.size());
    for (LayoutNode& node : layout)
        ordered.emplace_back(member_position(members, node.deviceId), std::move(node));
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const auto& left, const auto& right) { return left.first < right.first; });
    for (std::size_t i = 0; i < ordered.size(); ++i)
        layout[i] = std::move(ordered[i].second);
}

bool update_node_displays(
    std::vector<LayoutNode>& layout, std::string_view device_id, std::vector<DisplayInfo> displays)
{
    const auto found = std::find_if(
        layout.begin(), layout.end(), [&](const LayoutNode& node) { return node.deviceId == device_id; });
    if (found == layout.end()) return false;

    LayoutNode current = *found;
    if (current.displays.empty()) current.displays = { model::fallback_display() };
    const auto primary = std::find_if(current.displays.begin(), current.displays.end(),
        [](const DisplayInfo& display) { return display.primary; });
    const DisplayInfo& anchor = primary != current.displays.end() ? *primary : current.displays.front();
    const LayoutCell primary_cell
        = model::display_cell(current, anchor, *model::offset_bounds(current.displays));

    std::vector<LayoutNode> others;
    others.reserve(layout.size());
    for (auto node = layout.begin(); node != layout.end(); ++node)
        if (node != found) others.push_back(*node);

    auto placed = find_layout_slot(device_id, std::move(displays), primary_cell, others);
    if (!placed) return false;
    const bool differs = placed->x != found->x || placed->y != found->y || placed->width != found->width
        || placed->height != found->height || placed->deviceId != found->deviceId
        || !model::display_lists_equal(placed->displays, found->displays);
    if (!differs) return false;
    *found = std::move(*placed);
    return true;
}

std::vector<LayoutNode> rebuild_layout(const std::vector<model::GroupMember>& members,
    std::string_view own_id, std::optional<std::vector<DisplayInfo>> own_displays)
{
    std::vector<LayoutNode> layout;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const bool own = members[k].id == own_id && own_displays;
        auto node = find_layout_slot(members[k].id,
            own ? *own_displays : std::vector<DisplayInfo> { model::fallback_display() }, preferred_cell(k),
            layout);
        if (!node && own)
            node = find_layout_slot(members[k].id, { model::fallback_display() }, preferred_cell(k), layout);
        // Even one display found no cell: the grid is full for the rest as well.
        if (!node) break;
        layout.push_back(std::move(*node));
    }
    return layout;
}

} // namespace velmora::core
