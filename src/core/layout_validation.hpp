#pragma once
// What a valid group layout is: every computer once, whole cells inside the 5 by 5 grid, one
// primary display per computer, no two displays on one cell.

#include "base/error.hpp"
#include "model/group_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::core {

inline constexpr std::int64_t layout_grid_size = 5;

inline constexpr std::string_view empty_layout_text = "A group layout cannot be empty";
inline constexpr std::string_view duplicate_computer_text = "A computer appears more than once in the layout";
inline constexpr std::string_view invalid_geometry_text = "Layout geometry is invalid";
inline constexpr std::string_view invalid_topology_text = "Display topology is invalid";
inline constexpr std::string_view outside_grid_text = "A computer is outside the 5 by 5 layout grid";
inline constexpr std::string_view overlapping_displays_text = "Computer displays cannot overlap";

// The first rule the layout breaks, in list order, with the user's sentence for it.
[[nodiscard]] Result<void> validate_layout(const std::vector<model::LayoutNode>& layout);

} // namespace velmora::core
