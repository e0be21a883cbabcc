#include "input/routing/routing_queries.hpp"

#include "base/thread_reuse.hpp"
#include "input/routing/routing_moves.hpp"
#include "model/layout_cells.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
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
// Plain layouts are matched by comparing the entries; published ones by their identity and the
// eligible entries alone.
struct RoutingCache {
    std::vector<LayoutNode> entries;
    std::shared_ptr<const RoutingMoves> moves;
    std::vector<std::size_t> kept; // scratch, kept to spare an allocation per query
};

struct PublishedCache {
    PublishedLayout layout; // held, so that its address names no other layout while cached
    // One byte per entry rather than bits: set and compared without bit arithmetic.
    std::vector<std::uint8_t> kept;
    std::shared_ptr<const RoutingMoves> moves;
    std::vector<std::uint8_t> scratch;
    // The anchor last asked about: its positions in the layout and its entry in the moves.
    std::string anchor;
    std::vector<std::size_t> anchor_positions;
    std::optional<std::size_t> anchor_entry;
};

RoutingCache& thread_cache()
{
    return ThreadReused<RoutingCache>::for_this_thread();
}

PublishedCache& thread_published_cache()
{
    return ThreadReused<PublishedCache>::for_this_thread();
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

std::shared_ptr<const RoutingMoves> moves_of(
    const std::vector<LayoutNode>& layout, std::span<const std::size_t> kept)
{
    std::vector<LayoutNode> entries;
    entries.reserve(kept.size());
    for (std::size_t index : kept)
        entries.push_back(layout[index]);
    return std::make_shared<const RoutingMoves>(build_routing_graph(std::move(entries)));
}

// The graph and moves of the entries that are `anchor_id` or that `eligible` accepts, matched
// against this thread's last by comparing the entries.
std::shared_ptr<const RoutingMoves> moves_for(
    const std::vector<LayoutNode>& layout, std::string_view anchor_id, const RoutingEligibility& eligible)
{
    RoutingCache& cache = thread_cache();
    cache.kept.clear();
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].deviceId == anchor_id || eligible(layout[i])) cache.kept.push_back(i);

    // LayoutNode compares its numbers as doubles: a NaN anywhere never matches, so it rebuilds.
    const bool hit = cache.moves && cache.entries.size() == cache.kept.size()
        && std::equal(cache.kept.begin(), cache.kept.end(), cache.entries.begin(),
            [&](std::size_t index, const LayoutNode& cached) { return layout[index] == cached; });
    if (hit) return cache.moves;

    cache.moves = moves_of(layout, cache.kept);
    cache.entries = cache.moves->graph().entries;
    return cache.moves;
}

// The same, matched by the published layout's identity and which entries take part; the anchor's
// entry comes with it. Valid until this thread's next query.
const PublishedCache& moves_for(
    const PublishedLayout& published, std::string_view anchor_id, const RoutingEligibility& eligible)
{
    PublishedCache& cache = thread_published_cache();
    const std::vector<LayoutNode>& layout = *published;
    const bool same_layout = cache.layout == published;
    const bool same_anchor = same_layout && cache.anchor == anchor_id;
    if (!same_anchor) {
        cache.anchor.assign(anchor_id);
        cache.anchor_positions.clear();
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (layout[i].deviceId == anchor_id) cache.anchor_positions.push_back(i);
    }
    cache.scratch.resize(layout.size());
    std::uint8_t* kept_now = cache.scratch.data();
    std::size_t next = 0;
    for (std::size_t anchor : cache.anchor_positions) {
        for (; next < anchor; ++next)
            kept_now[next] = eligible(layout[next]) ? 1 : 0;
        kept_now[next++] = 1;
    }
    for (; next < layout.size(); ++next)
        kept_now[next] = eligible(layout[next]) ? 1 : 0;
    if (cache.moves && same_layout && cache.kept == cache.scratch) {
        if (!same_anchor) cache.anchor_entry = cache.moves->entry_index(anchor_id);
        return cache;
    }

    std::vector<std::size_t> kept;
    kept.reserve(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (cache.scratch[i]) kept.push_back(i);
    cache.moves = moves_of(layout, kept);
    cache.layout = published;
    cache.kept = cache.scratch;
    cache.anchor_entry = cache.moves->entry_index(anchor_id);
    return cache;
}

std::optional<EdgeCrossing> crossing_over(
    const RoutingMoves& moves, std::optional<std::size_t> source, ScreenEdge edge, double position)
{
    if (!source) return std::nullopt;

    const auto& entries = moves.graph().entries;
    const LayoutNode& from = entries[*source];
    const bool rows = edge == ScreenEdge::Left || edge == ScreenEdge::Right;
    const double p = clamped(position, 0.0, highest_leaving_position);
    const double line = rows ? from.y + p * from.height : from.x + p * from.width;
    const std::int64_t cell = floor_cell(line);
    const double fraction = line - static_cast<double>(cell);

    for (const EdgeExit& exit : moves.exits(*source, edge)) {
        if (exit.cell != cell || !(exit.start <= fraction && fraction < exit.stop)) continue;
        const double arrival = static_cast<double>(exit.to_cell) + exit.to_start
            + (fraction - exit.start) / (exit.stop - exit.start) * (exit.to_stop - exit.to_start);
        const LayoutNode& to = entries[exit.to];
        const double relative = rows ? (arrival - to.y) / to.height : (arrival - to.x) / to.width;
        return EdgeCrossing { to.deviceId, clamped(relative, lowest_entry_position, highest_entry_position) };
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<const RoutingGraph> routing_graph_for(
    const std::vector<LayoutNode>& layout, std::string_view anchor_id, const RoutingEligibility& eligible)
{
    auto moves = moves_for(layout, anchor_id, eligible);
    const RoutingGraph* graph = &moves->graph();
    return { std::move(moves), graph };
}

std::optional<EdgeCrossing> map_across_edge(const std::vector<LayoutNode>& layout, std::string_view source_id,
    ScreenEdge edge, double position, const RoutingEligibility& eligible)
{
    if (!is_side(edge)) return std::nullopt;
    const auto moves = moves_for(layout, source_id, eligible);
    return crossing_over(*moves, moves->entry_index(source_id), edge, position);
}

std::optional<EdgeCrossing> map_across_edge(const PublishedLayout& layout, std::string_view source_id,
    ScreenEdge edge, double position, const RoutingEligibility& eligible)
{
    if (!is_side(edge) || !layout) return std::nullopt;
    const PublishedCache& cached = moves_for(layout, source_id, eligible);
    return crossing_over(*cached.moves, cached.anchor_entry, edge, position);
}

std::optional<ScreenEdge> first_hop_toward(
    const std::vector<LayoutNode>& layout, std::string_view from_id, std::string_view to_id)
{
    const auto moves = moves_for(layout, from_id, [](const LayoutNode&) { return true; });
    const RoutingGraph* graph = &moves->graph();
    const auto source = moves->entry_index(from_id);
    const auto target = moves->entry_index(to_id);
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
