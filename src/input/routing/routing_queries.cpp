#include "input/routing/routing_queries.hpp"

#include "model/layout_cells.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <tuple>

namespace velmora::input {
namespace {

using model::LayoutNode;
using model::ScreenEdge;

// Leaving at the very end of an edge still counts as inside its last cell.
constexpr double highest_leaving_position = 0.999999;
constexpr double lowest_entry_position = 0.001;
constexpr double highest_entry_position = 0.999;

// Each querying thread keeps the last graph it built; a graph is never shared across threads.
struct RoutingCache {
    std::vector<LayoutNode> entries;
    std::shared_ptr<const RoutingGraph> graph;
    std::vector<std::size_t> kept; // scratch, kept to spare an allocation per query
};

RoutingCache& thread_cache()
{
    thread_local RoutingCache cache;
    return cache;
}

// A NaN counts as the low end, then the value is held within [low, high].
double clamped(double value, double low, double high)
{
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

// floor(value) as a 32-bit cell, saturating; a NaN counts as 0.
std::int64_t floor_cell(double value)
{
    return model::layout_coordinate(std::floor(value));
}

bool is_side(ScreenEdge edge)
{
    return edge == ScreenEdge::Left || edge == ScreenEdge::Right || edge == ScreenEdge::Top
        || edge == ScreenEdge::Bottom;
}

std::optional<std::size_t> entry_index(const RoutingGraph& graph, std::string_view id)
{
    const auto found = std::find_if(graph.entries.begin(), graph.entries.end(),
        [&](const LayoutNode& entry) { return entry.deviceId == id; });
    if (found == graph.entries.end()) return std::nullopt;
    return static_cast<std::size_t>(found - graph.entries.begin());
}

} // namespace

std::shared_ptr<const RoutingGraph> routing_graph_for(
    const std::vector<LayoutNode>& layout, std::string_view anchor_id, const RoutingEligibility& eligible)
{
    RoutingCache& cache = thread_cache();
    cache.kept.clear();
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].deviceId == anchor_id || eligible(layout[i])) cache.kept.push_back(i);

    // LayoutNode compares its numbers as doubles: a NaN anywhere never matches, so it rebuilds.
    const bool hit = cache.graph && cache.entries.size() == cache.kept.size()
        && std::equal(cache.kept.begin(), cache.kept.end(), cache.entries.begin(),
            [&](std::size_t index, const LayoutNode& cached) { return layout[index] == cached; });
    if (hit) return cache.graph;

    std::vector<LayoutNode> entries;
    entries.reserve(cache.kept.size());
    for (std::size_t index : cache.kept)
        entries.push_back(layout[index]);
    cache.entries = entries;
    cache.graph = std::make_shared<const RoutingGraph>(build_routing_graph(std::move(entries)));
    return cache.graph;
}

std::optional<EdgeCrossing> map_across_edge(const std::vector<LayoutNode>& layout, std::string_view source_id,
    ScreenEdge edge, double position, const RoutingEligibility& eligible)
{
    if (!is_side(edge)) return std::nullopt;
    const auto graph = routing_graph_for(layout, source_id, eligible);
    const auto source = entry_index(*graph, source_id);
    if (!source) return std::nullopt;

    const LayoutNode& from = graph->entries[*source];
    const bool rows = edge == ScreenEdge::Left || edge == ScreenEdge::Right;
    const double p = clamped(position, 0.0, highest_leaving_position);
    const double line = rows ? from.y + p * from.height : from.x + p * from.width;
    const std::int64_t cell = floor_cell(line);
    const double fraction = line - static_cast<double>(cell);

    for (const EdgeLink& link : graph->links) {
        for (bool at_a : { true, false }) {
            const CellEdge& end = at_a ? link.a : link.b;
            const double start = at_a ? link.a_start : link.b_start;
            const double stop = at_a ? link.a_end : link.b_end;
            if (end.computer != *source || end.cell != cell || end.edge != edge) continue;
            if (!(start <= fraction && fraction < stop)) continue;
            const CellEdge& other = at_a ? link.b : link.a;
            const double other_start = at_a ? link.b_start : link.a_start;
            const double other_stop = at_a ? link.b_end : link.a_end;
            const double arrival = static_cast<double>(other.cell) + other_start
                + (fraction - start) / (stop - start) * (other_stop - other_start);
            const LayoutNode& to = graph->entries[other.computer];
            const double relative = rows ? (arrival - to.y) / to.height : (arrival - to.x) / to.width;
            return EdgeCrossing { to.deviceId,
                clamped(relative, lowest_entry_position, highest_entry_position) };
        }
    }
    return std::nullopt;
}

std::optional<ScreenEdge> first_hop_toward(
    const std::vector<LayoutNode>& layout, std::string_view from_id, std::string_view to_id)
{
    const auto graph = routing_graph_for(layout, from_id, [](const LayoutNode&) { return true; });
    const auto source = entry_index(*graph, from_id);
    const auto target = entry_index(*graph, to_id);
    if (!source || !target) return std::nullopt;

    std::vector<bool> visited(graph->entries.size(), false);
    visited[*source] = true;
    std::deque<std::pair<std::size_t, std::optional<ScreenEdge>>> queue { { *source, std::nullopt } };
    while (!queue.empty()) {
        const auto [computer, first_edge] = queue.front();
        queue.pop_front();
        for (ScreenEdge edge : { ScreenEdge::Left, ScreenEdge::Right, ScreenEdge::Top, ScreenEdge::Bottom }) {
            std::vector<std::pair<std::int64_t, std::size_t>> neighbours;
            for (const EdgeLink& link : graph->links) {
                if (link.a.computer == computer && link.a.edge == edge)
                    neighbours.emplace_back(link.a.cell, link.b.computer);
                if (link.b.computer == computer && link.b.edge == edge)
                    neighbours.emplace_back(link.b.cell, link.a.computer);
            }
            std::sort(neighbours.begin(), neighbours.end());
            for (const auto& [cell, neighbour] : neighbours) {
                const ScreenEdge hop = first_edge.value_or(edge);
                if (neighbour == *target) return hop;
                if (visited[neighbour]) continue;
                visited[neighbour] = true;
                queue.emplace_back(neighbour, hop);
            }
        }
    }
    return std::nullopt;
}

} // namespace velmora::input
