#pragma once
// Placing computers on free cells of the layout grid, and keeping a layout in step with the
// member list and with this computer's displays.

#include "model/group_records.hpp"
#include "model/layout_cells.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// Preferred cells by member position, centre outward; members past the end use the last cell.
inline constexpr std::size_t placement_table_size = 25;
extern const std::array<model::LayoutCell, placement_table_size> placement_table;

model::LayoutCell preferred_cell(std::size_t member_position);

// The table's cells in the order a search near `preferred` tries them.
std::array<model::LayoutCell, placement_table_size> candidate_cells(model::LayoutCell preferred);

// The node whose primary display sits on `cell`, after cleaning the display list (zero-size and
// repeated displays dropped, one primary, the default display when nothing usable is left or
// it spans more than the grid); none when the node would leave the grid.
std::optional<model::LayoutNode> place_layout_node(
    std::string device_id, std::vector<model::DisplayInfo> displays, model::LayoutCell cell);

// The first placement near `preferred` whose cells the other nodes leave free.
std::optional<model::LayoutNode> find_layout_slot(std::string_view device_id,
    std::vector<model::DisplayInfo> displays, model::LayoutCell preferred,
    const std::vector<model::LayoutNode>& other_nodes);

// Drops nodes of non-members, places members without a node (default display) and orders the
// nodes by member order.
void sync_layout_with_members(
    std::vector<model::LayoutNode>& layout, const std::vector<model::GroupMember>& members);

// Moves the node of `device_id` to `displays`, as near its old primary cell as fits; true when
// the node changed. Without a fitting place the node stays as it was.
bool update_node_displays(std::vector<model::LayoutNode>& layout, std::string_view device_id,
    std::vector<model::DisplayInfo> displays);

// A new layout for every member in member order: this computer with `own_displays` when given,
// everyone else with the default display.
std::vector<model::LayoutNode> rebuild_layout(const std::vector<model::GroupMember>& members,
    std::string_view own_id, std::optional<std::vector<model::DisplayInfo>> own_displays);

} // namespace velmora::core
