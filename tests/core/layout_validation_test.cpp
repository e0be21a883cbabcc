#include "core/layout_validation.hpp"
#include "layout_builders.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using testing::display;
using testing::node;

struct ValidationCase {
    const char* reason;
    std::vector<model::LayoutNode> layout;
    std::string_view expected; // empty: valid
};

TEST(ValidateLayout, TableOfLayouts)
{
    const std::vector<ValidationCase> cases {
        { "one computer in the centre", { node("a", 2, 2) }, "" },
        { "a full row of computers",
            { node("a", 0, 0), node("b", 1, 0), node("c", 2, 0), node("d", 3, 0), node("e", 4, 0) }, "" },
        { "two displays side by side", { node("a", 3, 4, 2, 1, { display(0, 0, true), display(1, 0) }) },
            "" },
        { "a display left of the primary", { node("a", 0, 0, 2, 1, { display(0, 0, true), display(-1, 0) }) },
            "" },
        { "within 2^-52 of a whole number", { node("a", 1.0000000000000002, 0) }, "" },
        { "nothing at all", {}, empty_layout_text },
        { "the same computer twice", { node("a", 0, 0), node("a", 2, 2) }, duplicate_computer_text },
        { "duplicate found before the second node's geometry", { node("a", 0, 0), node("a", 0.5, 0) },
            duplicate_computer_text },
        { "no display", { node("a", 0, 0, 1, 1, {}) }, invalid_geometry_text },
        { "half a cell", { node("a", 1.5, 0) }, invalid_geometry_text },
        { "NaN position", { node("a", std::nan(""), 0) }, invalid_geometry_text },
        { "infinite height", { node("a", 0, 0, 1, INFINITY) }, invalid_geometry_text },
        { "half-cell width", { node("a", 0, 0, 1.5, 1) }, invalid_geometry_text },
        { "two primaries", { node("a", 0, 0, 2, 1, { display(0, 0, true), display(1, 0, true) }) },
            invalid_topology_text },
        { "no primary", { node("a", 0, 0, 1, 1, { display(0, 0) }) }, invalid_topology_text },
        { "two displays at one offset", { node("a", 0, 0, 1, 1, { display(0, 0, true), display(0, 0) }) },
            invalid_topology_text },
        { "width 2 for one column of displays", { node("a", 0, 0, 2, 1) }, outside_grid_text },
        { "height 1 for two rows", { node("a", 0, 0, 1, 1, { display(0, 0, true), display(0, 1) }) },
            outside_grid_text },
        { "starts at column 4 with width 2",
            { node("a", 4, 0, 2, 1, { display(0, 0, true), display(1, 0) }) }, outside_grid_text },
        { "below the grid", { node("a", 0, 5) }, outside_grid_text },
        { "left of the grid", { node("a", -1, 0) }, outside_grid_text },
        { "two computers on one cell", { node("a", 1, 1), node("b", 1, 1) }, overlapping_displays_text },
        { "a second display on another computer's cell",
            { node("a", 0, 0, 2, 1, { display(0, 0, true), display(1, 0) }), node("b", 1, 0) },
            overlapping_displays_text },
    };
    for (const ValidationCase& row : cases) {
        const auto result = validate_layout(row.layout);
        if (row.expected.empty()) {
            EXPECT_TRUE(result) << row.reason << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << row.reason;
            EXPECT_EQ(result.error().message(), row.expected) << row.reason;
        }
    }
}

} // namespace
} // namespace velmora::core
