// Properties of graphs over random layouts: ends pair up, crossings are reversible, the first
// hop agrees with reachability, and building is deterministic.
#include "../core/layout_builders.hpp"
#include "core/layout_placement.hpp"
#include "core/layout_validation.hpp"
#include "input/routing/routing_graph.hpp"
#include "input/routing/routing_queries.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace velmora::input {
namespace {

using model::ScreenEdge;
using testing::display;

const RoutingEligibility every_screen_eligible = [](const model::LayoutNode&) { return true; };

// Up to 25 one-cell computers on random cells, or computers with up to three displays placed
// on free cells by the layout rules.
std::vector<model::LayoutNode> random_layout(std::mt19937_64& random, bool several_displays)
{
    std::vector<model::LayoutNode> layout;
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 25)(random);
    std::vector<model::LayoutCell> cells;
    for (std::int64_t y = 0; y < 5; ++y)
        for (std::int64_t x = 0; x < 5; ++x)
            cells.push_back({ x, y });
    std::shuffle(cells.begin(), cells.end(), random);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "c" + std::to_string(i);
        std::vector<model::DisplayInfo> displays { display(0, 0, true) };
        if (several_displays) {
            const int extra = std::uniform_int_distribution<int>(0, 2)(random);
            for (int e = 0; e < extra; ++e)
                displays.push_back(display(std::uniform_int_distribution<int>(-1, 1)(random),
                    std::uniform_int_distribution<int>(-1, 1)(random)));
        }
        auto placed = core::find_layout_slot(id, displays, cells[i], layout);
        if (placed) layout.push_back(std::move(*placed));
    }
    return layout;
}

// Where along its own edge a pointer must leave to hit `fraction` of cell `cell`.
double position_on(const model::LayoutNode& entry, ScreenEdge edge, std::int64_t cell, double fraction)
{
    const bool rows = edge == ScreenEdge::Left || edge == ScreenEdge::Right;
    return rows ? (static_cast<double>(cell) + fraction - entry.y) / entry.height
                : (static_cast<double>(cell) + fraction - entry.x) / entry.width;
}

std::set<std::size_t> reachable_from(const RoutingGraph& graph, std::size_t start)
{
    std::set<std::size_t> seen { start };
    std::vector<std::size_t> stack { start };
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        for (const EdgeLink& link : graph.links) {
            for (auto [from, to] :
                { std::pair(link.a.computer, link.b.computer), std::pair(link.b.computer, link.a.computer) })
                if (from == at && seen.insert(to).second) stack.push_back(to);
        }
    }
    return seen;
}

void check_spans_do_not_overlap(const RoutingGraph& graph)
{
    std::vector<std::tuple<std::uint64_t, std::int64_t, ScreenEdge, double, double>> spans;
    for (const EdgeLink& link : graph.links) {
        EXPECT_NE(link.a.computer, link.b.computer);
        EXPECT_EQ(link.b.edge, opposite_edge(link.a.edge));
        spans.emplace_back(link.a.computer, link.a.cell, link.a.edge, link.a_start, link.a_end);
        spans.emplace_back(link.b.computer, link.b.cell, link.b.edge, link.b_start, link.b_end);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const auto& [c0, cell0, edge0, s0, e0] = spans[i - 1];
        const auto& [c1, cell1, edge1, s1, e1] = spans[i];
        if (c0 == c1 && cell0 == cell1 && edge0 == edge1)
            EXPECT_LE(e0, s1) << "spans on one cell edge overlap";
    }
}

void check_layout(const std::vector<model::LayoutNode>& layout)
{
    ASSERT_TRUE(core::validate_layout(layout));
    const RoutingGraph graph = build_routing_graph(layout);
    EXPECT_EQ(build_routing_graph(layout), graph) << "building twice gives the same graph";
    check_spans_do_not_overlap(graph);

    for (const EdgeLink& link : graph.links) {
        for (bool from_a : { true, false }) {
            const CellEdge& from = from_a ? link.a : link.b;
            const CellEdge& to = from_a ? link.b : link.a;
            const double middle = from_a ? (link.a_start + link.a_end) / 2 : (link.b_start + link.b_end) / 2;
            const auto& source = graph.entries[from.computer];
            const double leaving = position_on(source, from.edge, from.cell, middle);
            const auto there
                = map_across_edge(layout, source.deviceId, from.edge, leaving, every_screen_eligible);
            ASSERT_TRUE(there);
            EXPECT_EQ(there->device_id, graph.entries[to.computer].deviceId)
                << "what leads from A leads to B";
            const auto back
                = map_across_edge(layout, there->device_id, to.edge, there->position, every_screen_eligible);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->device_id, source.deviceId) << "and back from B to A";
            EXPECT_NEAR(back->position, leaving, 1e-9);
        }
    }

    for (std::size_t from = 0; from < layout.size(); ++from) {
        const auto reachable = reachable_from(graph, from);
        for (std::size_t to = 0; to < layout.size(); ++to) {
            if (to == from) continue;
            const auto hop = first_hop_toward(layout, layout[from].deviceId, layout[to].deviceId);
            EXPECT_EQ(hop.has_value(), reachable.contains(to));
        }
    }
}

TEST(RoutingProperties, RandomOneCellLayouts)
{
    std::mt19937_64 random(20240611);
    for (int round = 0; round < 150; ++round)
        check_layout(random_layout(random, false));
}

TEST(RoutingProperties, RandomLayoutsWithSeveralDisplays)
{
    std::mt19937_64 random(77);
    for (int round = 0; round < 150; ++round)
        check_layout(random_layout(random, true));
}

TEST(RoutingProperties, AFullGridOfOneCellComputersIsOnePart)
{
    std::vector<model::LayoutNode> layout;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            layout.push_back(testing::node("c" + std::to_string(y * 5 + x), x, y));
    const RoutingGraph graph = build_routing_graph(layout);
    EXPECT_EQ(graph.links.size(), 40u) << "20 across and 20 down, nothing diagonal";
    EXPECT_EQ(reachable_from(graph, 0).size(), 25u);
    check_layout(layout);
}

} // namespace
} // namespace velmora::input
