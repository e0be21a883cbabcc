// Positions and offsets at the ends of their ranges, as another computer may send them: every
// rule must answer without overflow or an undefined conversion (the ci preset runs this under
// UBSan).
#include "core/layout_placement.hpp"
#include "core/layout_validation.hpp"
#include "core/state_normalize.hpp"
#include "layout_builders.hpp"
#include "model/layout_cells.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace velmora::core {
namespace {

using testing::display;
using testing::member;
using testing::node;

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(LayoutCoordinate, RoundsHalvesAwayFromZeroAndSaturates)
{
    const std::vector<std::pair<double, std::int64_t>> cases {
        { 0.5, 1 },
        { -0.5, -1 },
        { 2.4999, 2 },
        { 1.0000000000000002, 1 },
        { nan_value, 0 },
        { -nan_value, 0 },
        { infinity, int_max },
        { -infinity, int_min },
        { 1e300, int_max },
        { -1e300, int_min },
        { 2147483647.4, int_max },
        { 2147483647.5, int_max },
        { -2147483648.6, int_min },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(model::layout_coordinate(value), expected) << value;
}

TEST(LayoutCells, ExtremeOffsetsAddUpInSixtyFourBits)
{
    const auto far_node = node(
        "a", infinity, -infinity, 1, 1, { display(int_max, int_min, true), display(int_min, int_max) });
    const auto cells = model::node_cells(far_node);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0],
        (model::LayoutCell { std::int64_t { int_max } + int_max - int_min, std::int64_t { int_min } }));
    EXPECT_EQ(cells[1],
        (model::LayoutCell { std::int64_t { int_max }, std::int64_t { int_min } + int_max - int_min }));
}

struct ExtremeCase {
    const char* reason;
    model::LayoutNode node;
};

std::vector<ExtremeCase> extreme_cases()
{
    return {
        { "NaN position", node("x", nan_value, nan_value) },
        { "infinite position", node("x", infinity, -infinity) },
        { "huge size", node("x", 0, 0, 1e308, -1e308) },
        { "offsets at both ends",
            node("x", 0, 0, 1, 1, { display(int_min, int_max, true), display(int_max, int_min) }) },
        { "largest offsets",
            node("x", 4, 4, 1, 1, { display(int_max, int_max, true), display(int_max - 1, int_max) }) },
        { "smallest offsets",
            node("x", 0, 0, 1, 1, { display(int_min, int_min, true), display(int_min + 1, int_min) }) },
        { "position and offset at the limit",
            node("x", 3e9, -3e9, 1, 1, { display(int_min, int_max, true) }) },
    };
}

TEST(ExtremeLayouts, ValidateRefusesThem)
{
    for (const ExtremeCase& row : extreme_cases())
        EXPECT_FALSE(validate_layout({ node("a", 2, 2), row.node })) << row.reason;
}

TEST(ExtremeLayouts, PlacementAroundThemStaysInsideTheGrid)
{
    for (const ExtremeCase& row : extreme_cases()) {
        auto placed = find_layout_slot("a", row.node.displays, { 2, 2 }, { row.node });
        if (placed) EXPECT_TRUE(validate_layout({ *placed })) << row.reason;
        // Placing the extreme display list itself: cleaned, or the default display.
        auto own = find_layout_slot("x", row.node.displays, { 2, 2 }, {});
        if (own) EXPECT_TRUE(validate_layout({ *own })) << row.reason;
    }
}

TEST(ExtremeLayouts, RepairReplacesThemWithAValidLayout)
{
    for (const ExtremeCase& row : extreme_cases()) {
        std::vector<model::LayoutNode> layout { node("a", 2, 2), row.node };
        sync_layout_with_members(layout, { member("a"), member("x"), member("b") });
        static_cast<void>(update_node_displays(layout, "x", { display(0, 0, true) }));
        static_cast<void>(update_node_displays(layout, "a", row.node.displays));

        model::PersistedState state;
        state.device.identity.id = "a";
        state.group = model::PersistedGroup {};
        state.group->state.members = { member("a"), member("x") };
        state.group->state.layout = { node("a", 2, 2), row.node };
        EXPECT_TRUE(normalize_persisted_state(state, row.node.displays)) << row.reason;
        EXPECT_TRUE(validate_layout(state.group->state.layout)) << row.reason;
        EXPECT_EQ(state.group->state.layout.size(), 2u) << row.reason;
    }
}

} // namespace
} // namespace velmora::core
