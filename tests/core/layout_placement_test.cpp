#include "core/layout_placement.hpp"
#include "core/layout_validation.hpp"
#include "layout_builders.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using model::LayoutCell;
using testing::display;
using testing::member;
using testing::node;

std::vector<LayoutCell> first_candidates(LayoutCell preferred, std::size_t count)
{
    const auto all = candidate_cells(preferred);
    return { all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count) };
}

TEST(CandidateCells, OrderByDistanceThenRowDistanceThenRowThenColumn)
{
    EXPECT_EQ(first_candidates({ 2, 2 }, 11),
        (std::vector<LayoutCell> { { 2, 2 }, { 1, 2 }, { 3, 2 }, { 2, 1 }, { 2, 3 }, { 0, 2 }, { 4, 2 },
            { 1, 1 }, { 3, 1 }, { 1, 3 }, { 3, 3 } }));
    EXPECT_EQ(first_candidates({ 0, 4 }, 5),
        (std::vector<LayoutCell> { { 0, 4 }, { 1, 4 }, { 0, 3 }, { 2, 4 }, { 1, 3 } }));
}

TEST(CandidateCells, MembersFromThe25thOnStartAtTheLastTableCell)
{
    EXPECT_EQ(preferred_cell(0), (LayoutCell { 2, 2 }));
    EXPECT_EQ(preferred_cell(23), (LayoutCell { 0, 0 }));
    EXPECT_EQ(preferred_cell(24), (LayoutCell { 0, 4 }));
    EXPECT_EQ(preferred_cell(1000), (LayoutCell { 0, 4 }));
}

TEST(PlaceLayoutNode, ThreeInARowWithTheMiddlePrimaryCannotStartAtTheLeftEdge)
{
    const std::vector displays { display(0, 0), display(1, 0, true), display(2, 0) };
    EXPECT_FALSE(place_layout_node("a", displays, { 0, 2 }));

    const auto slot = find_layout_slot("a", displays, { 0, 2 }, {});
    ASSERT_TRUE(slot) << "moves on to the next cell in distance order, (1,2)";
    EXPECT_EQ(slot->x, 0);
    EXPECT_EQ(slot->y, 2);
    EXPECT_EQ(slot->width, 3);
    EXPECT_EQ(slot->height, 1);
    EXPECT_TRUE(slot->displays[0].primary) << "the primary sorts first";
    EXPECT_EQ(slot->displays[0].offsetX, 1);
}

struct CleaningCase {
    const char* reason;
    std::vector<model::DisplayInfo> displays;
    std::vector<model::DisplayInfo> expected;
};

TEST(PlaceLayoutNode, CleansTheDisplayList)
{
    auto primary = [](model::DisplayInfo info) {
        info.primary = true;
        return info;
    };
    const std::vector<CleaningCase> cases {
        { "six in a row span more than the grid",
            { display(0, 0, true), display(1, 0), display(2, 0), display(3, 0), display(4, 0),
                display(5, 0) },
            { model::fallback_display() } },
        { "five in a row fit",
            { display(0, 0, true), display(1, 0), display(2, 0), display(3, 0), display(4, 0) },
            { display(0, 0, true), display(1, 0), display(2, 0), display(3, 0), display(4, 0) } },
        { "zero-size displays go", { display(0, 0, true, 0, 1080), display(1, 0, false, 1920, 0) },
            { model::fallback_display() } },
        { "without a primary the first after sorting is made primary", { display(1, 0), display(0, 0) },
            { primary(display(0, 0)), display(1, 0) } },
        { "of two primaries the first after sorting stays", { display(1, 0, true), display(0, 0, true) },
            { display(0, 0, true), display(1, 0) } },
        { "a repeated offset keeps the earlier display",
            { display(0, 0, true), display(0, 1), display(0, 1, false, 800, 600) },
            { display(0, 0, true), display(0, 1) } },
        { "rows sort before columns", { display(0, 0, true), display(1, 1), display(2, 0) },
            { display(0, 0, true), display(2, 0), display(1, 1) } },
    };
    for (const CleaningCase& row : cases) {
        const auto placed = place_layout_node("a", row.displays, { 0, 0 });
        ASSERT_TRUE(placed) << row.reason;
        EXPECT_EQ(placed->displays, row.expected) << row.reason;
    }
}

TEST(FindLayoutSlot, SkipsTakenCellsAndAnswersNoneOnAFullGrid)
{
    std::vector<model::LayoutNode> others { node("b", 2, 2) };
    auto slot = find_layout_slot("a", { display(0, 0, true) }, { 2, 2 }, others);
    ASSERT_TRUE(slot);
    EXPECT_EQ(std::pair(slot->x, slot->y), std::pair(1.0, 2.0));

    others.clear();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            others.push_back(node("n" + std::to_string(x) + std::to_string(y), x, y));
    EXPECT_FALSE(find_layout_slot("a", { display(0, 0, true) }, { 2, 2 }, others));
}

TEST(SyncLayoutWithMembers, DropsStrangersPlacesNewcomersAndFollowsMemberOrder)
{
    std::vector<model::LayoutNode> layout { node("c", 2, 2), node("stranger", 0, 0), node("a", 4, 4) };
    sync_layout_with_members(layout, { member("a"), member("b"), member("c") });
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[0].deviceId, "a");
    EXPECT_EQ(layout[1].deviceId, "b");
    EXPECT_EQ(layout[2].deviceId, "c");
    // b is member 1: table entry (3,2) is free.
    EXPECT_EQ(std::pair(layout[1].x, layout[1].y), std::pair(3.0, 2.0));
    EXPECT_EQ(layout[1].displays, std::vector { model::fallback_display() });
    EXPECT_TRUE(validate_layout(layout));
}

TEST(UpdateNodeDisplays, MovesTheNodeNearItsOldPrimaryCell)
{
    std::vector<model::LayoutNode> layout { node("a", 2, 2), node("b", 3, 2) };
    // A second monitor to the right of the primary: (3,2) is taken, so the primary moves to (1,2).
    EXPECT_TRUE(update_node_displays(layout, "a", { display(0, 0, true), display(1, 0) }));
    EXPECT_EQ(std::tuple(layout[0].x, layout[0].y, layout[0].width), std::tuple(1.0, 2.0, 2.0));
    EXPECT_TRUE(validate_layout(layout));

    EXPECT_FALSE(update_node_displays(layout, "a", { display(0, 0, true), display(1, 0) })) << "nothing new";
    EXPECT_FALSE(update_node_displays(layout, "nobody", { display(0, 0, true) }));
}

TEST(UpdateNodeDisplays, KeepsTheOldShapeWhenTheNewOneFitsNowhere)
{
    std::vector<model::LayoutNode> layout;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            layout.push_back(node("n" + std::to_string(x) + std::to_string(y), x, y));
    const auto before = layout;
    EXPECT_FALSE(update_node_displays(layout, "n22", { display(0, 0, true), display(1, 0) }));
    EXPECT_EQ(layout, before);
}

TEST(RebuildLayout, OwnDisplaysForThisComputerAndTheDefaultForOthers)
{
    const auto layout = rebuild_layout(
        { member("a"), member("me"), member("c") }, "me", std::vector { display(0, 0, true), display(0, 1) });
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(std::pair(layout[0].x, layout[0].y), std::pair(2.0, 2.0));
    EXPECT_EQ(layout[1].deviceId, "me");
    EXPECT_EQ(std::tuple(layout[1].x, layout[1].y, layout[1].height), std::tuple(3.0, 2.0, 2.0));
    EXPECT_EQ(layout[2].displays, std::vector { model::fallback_display() });
    EXPECT_EQ(std::pair(layout[2].x, layout[2].y), std::pair(1.0, 2.0));
    EXPECT_TRUE(validate_layout(layout));
}

TEST(RebuildLayout, TwentySixMembersLeaveTheLastWithoutANode)
{
    std::vector<model::GroupMember> members;
    for (int i = 0; i < 26; ++i)
        members.push_back(member("m" + std::to_string(i)));
    const auto layout = rebuild_layout(members, "m0", std::nullopt);
    EXPECT_EQ(layout.size(), 25u);
    EXPECT_TRUE(validate_layout(layout));
}

} // namespace
} // namespace velmora::core
