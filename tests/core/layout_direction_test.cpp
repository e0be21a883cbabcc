#include "core/layout_direction.hpp"
#include "layout_builders.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using model::ScreenEdge;
using testing::node;

struct DirectionCase {
    const char* reason;
    model::LayoutNode to;
    ScreenEdge expected;
};

TEST(DirectionBetweenNodes, TableOfCentres)
{
    const model::LayoutNode from = node("from", 1, 1);
    const std::vector<DirectionCase> cases {
        { "2 across, 1 down: 2 > 1.7", node("to", 3, 2), ScreenEdge::Right },
        { "1.5 across, 1 down: a corner", node("to", 2, 1.5, 2, 2), ScreenEdge::BottomRight },
        { "equal centres count as bottom-right", node("to", 1, 1), ScreenEdge::BottomRight },
        { "straight left", node("to", 0, 1), ScreenEdge::Left },
        { "straight up", node("to", 1, 0), ScreenEdge::Top },
        { "straight down", node("to", 1, 3), ScreenEdge::Bottom },
        { "up and left", node("to", 0, 0), ScreenEdge::TopLeft },
        { "up and right", node("to", 2, 0), ScreenEdge::TopRight },
        { "down and left", node("to", 0, 2), ScreenEdge::BottomLeft },
    };
    for (const DirectionCase& row : cases)
        EXPECT_EQ(direction_between_nodes({ from, row.to }, "from", "to"), row.expected) << row.reason;
}

TEST(DirectionBetweenNodes, AMissingNodeGivesLeft)
{
    EXPECT_EQ(direction_between_nodes({ node("from", 0, 0) }, "from", "to"), ScreenEdge::Left);
    EXPECT_EQ(direction_between_nodes({ node("to", 4, 0) }, "from", "to"), ScreenEdge::Left);
    EXPECT_EQ(layout_direction_to(std::nullopt, "from", "to"), ScreenEdge::Left);
    model::GroupState group;
    group.layout = { node("from", 0, 0), node("to", 4, 0) };
    EXPECT_EQ(layout_direction_to(group, "from", "to"), ScreenEdge::Right);
}

} // namespace
} // namespace velmora::core
