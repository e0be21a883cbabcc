#pragma once
// Which grid cells a layout node's displays cover. One definition for the layout rules and the
// routing graph, so both always agree on where a computer is.
//
// Node positions and display offsets may come from other computers unchecked, so the
// arithmetic is done in 64 bits: the sum of a saturated position and two 32-bit offsets fits.

#include "model/geometry.hpp"
#include "model/group_records.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::model {

// A node position as a whole cell: nearest whole number with halves away from zero, limited to
// the signed 32-bit range; a NaN counts as 0 and infinities saturate.
std::int64_t layout_coordinate(double value);

// The smallest and largest display offsets of a list.
struct OffsetBounds {
    std::int64_t min_x = 0;
    std::int64_t min_y = 0;
    std::int64_t max_x = 0;
    std::int64_t max_y = 0;
    std::int64_t columns() const { return max_x - min_x + 1; }
    std::int64_t rows() const { return max_y - min_y + 1; }
};

// None for an empty list.
std::optional<OffsetBounds> offset_bounds(const std::vector<DisplayInfo>& displays);

// The cell of one display of `node`: (round(x) + offsetX - minX, round(y) + offsetY - minY).
LayoutCell display_cell(const LayoutNode& node, const DisplayInfo& display, const OffsetBounds& bounds);

// The cells of every display of `node`, in display order; empty for a node without displays.
std::vector<LayoutCell> node_cells(const LayoutNode& node);

} // namespace velmora::model
