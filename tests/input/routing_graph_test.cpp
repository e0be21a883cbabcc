#include "../core/layout_builders.hpp"
#include "input/routing/routing_graph.hpp"
#include "input/routing/routing_queries.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace velmora::input {
namespace {

using model::ScreenEdge;
using testing::display;
using testing::node;

const RoutingEligibility everyone = [](const model::LayoutNode&) { return true; };

EdgeLink link(
    CellEdge a, CellEdge b, double a_start = 0, double a_end = 1, double b_start = 0, double b_end = 1)
{
    return EdgeLink { a_start, a_end, b_start, b_end, a, b };
}

struct GraphCase {
    const char* reason;
    std::vector<model::LayoutNode> layout;
    std::vector<EdgeLink> links;
};

TEST(BuildRoutingGraph, TableOfLayouts)
{
    using enum ScreenEdge;
    const std::vector<GraphCase> cases {
        { "two in a row with empty cells between", { node("a", 0, 0), node("b", 3, 0) },
            { link({ 0, 0, Right }, { 1, 0, Left }) } },
        { "a tall computer beside two",
            { node("t", 0, 0, 1, 2, { display(0, 0, true), display(0, 1) }), node("u", 1, 0),
                node("l", 1, 1) },
            { link({ 0, 0, Right }, { 1, 0, Left }), link({ 0, 1, Right }, { 2, 1, Left }),
                link({ 1, 1, Bottom }, { 2, 1, Top }) } },
        { "diagonal neighbours", { node("a", 0, 0), node("b", 1, 1) },
            { link({ 0, 0, Right }, { 1, 1, Left }), link({ 0, 0, Bottom }, { 1, 1, Top }) } },
        { "more than 45 degrees down is refused", { node("a", 0, 0), node("b", 2, 1) },
            { link({ 0, 0, Right }, { 1, 1, Left }) } },
        { "a third computer blocks the diagonal", { node("a", 0, 0), node("b", 1, 1), node("c", 1, 0) },
            { link({ 0, 0, Right }, { 2, 0, Left }), link({ 2, 1, Bottom }, { 1, 1, Top }) } },
        { "the nearest in the row wins", { node("a", 0, 0), node("b", 2, 0), node("c", 4, 0) },
            { link({ 0, 0, Right }, { 1, 0, Left }), link({ 1, 0, Right }, { 2, 0, Left }) } },
        { "an entry without displays takes no part",
            { node("a", 0, 0), node("ghost", 1, 0, 1, 1, {}), node("b", 2, 0) },
            { link({ 0, 0, Right }, { 2, 0, Left }) } },
        // i sits in the gap between g's two displays: it shares g's row and no straight link
        // passes the reverse check, so only the relaxed bridge pass joins it.
        { "a bridge into the gap of another computer's displays",
            { node("g", 0, 0, 3, 1, { display(0, 0, true), display(2, 0) }), node("i", 1, 0) },
            { link({ 0, 0, Right }, { 1, 0, Left }) } },
        // With h right of g, h's left edge is covered; the bridge from i takes its far half.
        { "a bridge that splits a covered span",
            { node("g", 0, 0, 3, 1, { display(0, 0, true), display(2, 0) }), node("i", 1, 0),
                node("h", 3, 0) },
            { link({ 0, 0, Right }, { 2, 0, Left }, 0, 1, 0, 0.5),
                link({ 1, 0, Right }, { 2, 0, Left }, 0, 1, 0.5, 1) } },
    };
    for (const GraphCase& row : cases) {
        const RoutingGraph graph = build_routing_graph(row.layout);
        EXPECT_EQ(graph.links, row.links) << row.reason;
        EXPECT_EQ(graph.entries, row.layout) << row.reason;
    }
}

struct CrossingCase {
    const char* reason;
    std::vector<model::LayoutNode> layout;
    std::string source;
    ScreenEdge edge;
    double position;
    std::optional<std::pair<std::string, double>> expected;
};

TEST(MapAcrossEdge, TableOfCrossings)
{
    const auto pair = [](std::string a, std::string b) {
        return std::vector { node(a, 0, 0), node(b, 3, 0) };
    };
    const auto tall = std::vector { node("t", 0, 0, 1, 2, { display(0, 0, true), display(0, 1) }),
        node("u", 1, 0), node("l", 1, 1) };
    const auto diagonal = std::vector { node("a", 0, 0), node("b", 1, 1) };
    const double nan_value = std::numeric_limits<double>::quiet_NaN();
    using P = std::pair<std::string, double>;
    const std::vector<CrossingCase> cases {
        { "40 % down the right edge", pair("a", "b"), "a", ScreenEdge::Right, 0.4, P { "b", 0.4 } },
        { "and back", pair("a", "b"), "b", ScreenEdge::Left, 0.4, P { "a", 0.4 } },
        { "no neighbour on that side", pair("a", "b"), "a", ScreenEdge::Left, 0.4, std::nullopt },
        { "a tall computer at 25 %", tall, "t", ScreenEdge::Right, 0.25, P { "u", 0.5 } },
        { "a tall computer at 75 %", tall, "t", ScreenEdge::Right, 0.75, P { "l", 0.5 } },
        { "diagonal at 30 %", diagonal, "a", ScreenEdge::Right, 0.3, P { "b", 0.3 } },
        { "1.0 stays in the last cell", tall, "t", ScreenEdge::Right, 1.0, P { "l", 0.999 } },
        { "a negative position counts as 0", tall, "t", ScreenEdge::Right, -3, P { "u", 0.001 } },
        { "NaN counts as 0", tall, "t", ScreenEdge::Right, nan_value, P { "u", 0.001 } },
        { "the entry clamp at the far end", pair("a", "b"), "a", ScreenEdge::Right, 0.9999995,
            P { "b", 0.999 } },
        { "an unknown source", pair("a", "b"), "z", ScreenEdge::Right, 0.5, std::nullopt },
        { "a corner is no edge", pair("a", "b"), "a", ScreenEdge::TopRight, 0.5, std::nullopt },
    };
    // Each row once by its entries and once published, as the hooks ask.
    for (const CrossingCase& row : cases) {
        const auto crossing = map_across_edge(row.layout, row.source, row.edge, row.position, everyone);
        const auto by_revision
            = map_across_edge(std::make_shared<const std::vector<model::LayoutNode>>(row.layout), row.source,
                row.edge, row.position, everyone);
        ASSERT_EQ(crossing.has_value(), row.expected.has_value()) << row.reason;
        ASSERT_EQ(by_revision.has_value(), row.expected.has_value()) << row.reason;
        if (!crossing) continue;
        EXPECT_EQ(crossing->device_id, row.expected->first) << row.reason;
        EXPECT_NEAR(crossing->position, row.expected->second, 1e-9) << row.reason;
        EXPECT_EQ(by_revision->device_id, crossing->device_id) << row.reason;
        EXPECT_EQ(by_revision->position, crossing->position) << row.reason;
    }
}

TEST(MapAcrossEdge, TheSourceAlwaysTakesPartAndIneligibleNeighboursAreSkipped)
{
    const std::vector layout { node("a", 0, 0), node("b", 1, 0), node("c", 2, 0) };
    const RoutingEligibility only_c = [](const model::LayoutNode& entry) { return entry.deviceId == "c"; };
    const auto crossing = map_across_edge(layout, "a", ScreenEdge::Right, 0.5, only_c);
    ASSERT_TRUE(crossing) << "a rejects itself by the test but is the source";
    EXPECT_EQ(crossing->device_id, "c") << "without b, a and c are direct neighbours";

    const RoutingEligibility nobody = [](const model::LayoutNode&) { return false; };
    EXPECT_FALSE(map_across_edge(layout, "a", ScreenEdge::Right, 0.5, nobody));
}

TEST(RoutingGraphFor, CachesOneGraphPerThreadUntilTheEntriesChange)
{
    std::vector layout { node("a", 0, 0), node("b", 1, 0) };
    const auto first = routing_graph_for(layout, "a", everyone);
    EXPECT_EQ(routing_graph_for(layout, "a", everyone), first) << "same entries, same graph";

    const RoutingEligibility without_b = [](const model::LayoutNode& entry) { return entry.deviceId != "b"; };
    const auto smaller = routing_graph_for(layout, "a", without_b);
    EXPECT_NE(smaller, first) << "a member leaving the eligible set rebuilds";
    EXPECT_EQ(smaller->entries.size(), 1u);
    EXPECT_EQ(first->entries.size(), 2u) << "a graph handed out earlier stays valid";

    layout[1].displays[0].name = "Renamed";
    const auto renamed = routing_graph_for(layout, "a", everyone);
    EXPECT_NE(renamed, first);
    layout[1].x = std::numeric_limits<double>::quiet_NaN();
    const auto with_nan = routing_graph_for(layout, "a", everyone);
    EXPECT_NE(routing_graph_for(layout, "a", everyone), with_nan) << "a NaN never matches, so it rebuilds";
}

TEST(MapAcrossEdge, APublishedLayoutKeysTheCacheByItsIdentityAndTheEligibleEntries)
{
    auto layout = std::make_shared<std::vector<model::LayoutNode>>(
        std::vector { node("a", 0, 0), node("b", 1, 0), node("c", 2, 0) });
    const PublishedLayout first = layout;
    EXPECT_EQ(map_across_edge(first, "a", ScreenEdge::Right, 0.5, everyone)->device_id, "b");

    // Changed behind the cache's back, which a published layout never is: the entries are not
    // compared again, so the cached answer stays.
    std::swap((*layout)[1].x, (*layout)[2].x);
    EXPECT_EQ(map_across_edge(first, "a", ScreenEdge::Right, 0.5, everyone)->device_id, "b")
        << "the same layout answers from the cache";
    const PublishedLayout second = std::make_shared<const std::vector<model::LayoutNode>>(*layout);
    EXPECT_EQ(map_across_edge(second, "a", ScreenEdge::Right, 0.5, everyone)->device_id, "c")
        << "another layout reads its entries";

    const RoutingEligibility without_c = [](const model::LayoutNode& entry) { return entry.deviceId != "c"; };
    EXPECT_EQ(map_across_edge(second, "a", ScreenEdge::Right, 0.5, without_c)->device_id, "b")
        << "a neighbour leaving the eligible set rebuilds";
    EXPECT_EQ(map_across_edge(second, "a", ScreenEdge::Right, 0.5, everyone)->device_id, "c")
        << "and coming back rebuilds again";
    EXPECT_FALSE(map_across_edge(second, "z", ScreenEdge::Right, 0.5, everyone)) << "an unknown source";
    EXPECT_FALSE(map_across_edge(second, "a", ScreenEdge::TopRight, 0.5, everyone)) << "a corner";
    EXPECT_FALSE(map_across_edge(PublishedLayout {}, "a", ScreenEdge::Right, 0.5, everyone)) << "no layout";
}

TEST(FirstHopToward, BreadthFirstOverEveryEntry)
{
    const std::vector row { node("a", 0, 0), node("b", 1, 0), node("c", 2, 0), node("d", 2, 1) };
    EXPECT_EQ(first_hop_toward(row, "a", "d"), ScreenEdge::Right);
    EXPECT_EQ(first_hop_toward(row, "d", "a"), ScreenEdge::Top);
    EXPECT_EQ(first_hop_toward(row, "a", "nobody"), std::nullopt);
    EXPECT_EQ(first_hop_toward({ node("a", 0, 0), node("b", 1, 0, 1, 1, {}) }, "a", "b"), std::nullopt)
        << "a computer without links";
}

TEST(RoutingGraph, ExtremeOffsetsAndNonFinitePositionsNeitherOverflowNorCrash)
{
    constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
    const double nan_value = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<model::LayoutNode>> layouts {
        { node("a", 0, 0), node("b", nan_value, nan_value, nan_value, nan_value) },
        { node("a", infinity, -infinity, infinity, 1), node("b", -infinity, infinity, 1, -infinity) },
        { node("a", 0, 0, 1, 1, { display(low, high, true), display(high, low) }), node("b", 1e300, -1e300) },
        { node("a", 2e9, 2e9, 1, 1, { display(high, high, true) }),
            node("b", -2e9, -2e9, 1, 1, { display(low, low, true) }), node("c", 0, 0) },
    };
    for (const auto& layout : layouts) {
        const RoutingGraph graph = build_routing_graph(layout);
        for (const model::LayoutNode& entry : layout) {
            for (ScreenEdge edge :
                { ScreenEdge::Left, ScreenEdge::Right, ScreenEdge::Top, ScreenEdge::Bottom }) {
                for (double position : { 0.0, 0.5, 1.0, nan_value, infinity, -infinity }) {
                    const auto crossing = map_across_edge(layout, entry.deviceId, edge, position, everyone);
                    if (crossing) {
                        EXPECT_GE(crossing->position, 0.001);
                        EXPECT_LE(crossing->position, 0.999);
                    }
                }
            }
            static_cast<void>(first_hop_toward(layout, entry.deviceId, layout.front().deviceId));
        }
    }
}

} // namespace
} // namespace velmora::input
