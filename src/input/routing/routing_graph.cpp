#include "input/routing/routing_graph.hpp"

#include "model/layout_cells.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

namespace velmora::input {

using model::LayoutCell;
using model::ScreenEdge;

ScreenEdge opposite_edge(ScreenEdge edge)
{
    switch (edge) {
    case ScreenEdge::Left:
        return ScreenEdge::Right;
    case ScreenEdge::Right:
        return ScreenEdge::Left;
    case ScreenEdge::Top:
        return ScreenEdge::Bottom;
    case ScreenEdge::Bottom:
        return ScreenEdge::Top;
    default:
        return edge;
    }
}

namespace {

// Cell coordinates are at most a few times 2^31 from the origin, so a squared distance needs
// more than 64 bits.
__extension__ using WideInteger = __int128;

constexpr std::array<ScreenEdge, 4> sides { ScreenEdge::Left, ScreenEdge::Right, ScreenEdge::Top,
    ScreenEdge::Bottom };

// A bridge may halve a covered span only while both halves stay this long.
constexpr double min_split_span = 0.125;

bool runs_along_rows(ScreenEdge edge)
{
    return edge == ScreenEdge::Left || edge == ScreenEdge::Right;
}

std::int64_t along(const LayoutCell& cell, ScreenEdge edge)
{
    return runs_along_rows(edge) ? cell.y : cell.x;
}

std::int64_t perpendicular(const LayoutCell& cell, ScreenEdge edge)
{
    return runs_along_rows(edge) ? cell.x : cell.y;
}

bool toward_larger(ScreenEdge edge)
{
    return edge == ScreenEdge::Right || edge == ScreenEdge::Bottom;
}

// `coordinate` lies strictly beyond `reference` on the side of `edge`.
bool beyond(std::int64_t coordinate, std::int64_t reference, ScreenEdge edge)
{
    return toward_larger(edge) ? coordinate > reference : coordinate < reference;
}

std::int64_t sign(std::int64_t value)
{
    return (value > 0) - (value < 0);
}

std::int64_t distance(std::int64_t a, std::int64_t b)
{
    return a > b ? a - b : b - a;
}

using CellLists = std::vector<std::vector<LayoutCell>>;

// The outermost perpendicular coordinate toward `edge` over `cells` (on line `line` only, when given).
std::optional<std::int64_t> outer_coordinate(
    const std::vector<LayoutCell>& cells, ScreenEdge edge, std::optional<std::int64_t> line = std::nullopt)
{
    std::optional<std::int64_t> outer;
    for (const LayoutCell& cell : cells) {
        if (line && along(cell, edge) != *line) continue;
        const std::int64_t p = perpendicular(cell, edge);
        if (!outer || beyond(p, *outer, edge)) outer = p;
    }
    return outer;
}

void add_direct_links(const CellLists& cells, std::vector<EdgeLink>& links)
{
    const std::size_t count = cells.size();
    for (std::size_t g = 0; g < count; ++g) {
        for (ScreenEdge edge : { ScreenEdge::Right, ScreenEdge::Bottom }) {
            std::vector<std::int64_t> lines;
            for (const LayoutCell& cell : cells[g])
                lines.push_back(along(cell, edge));
            std::sort(lines.begin(), lines.end());
            lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
            for (std::int64_t line : lines) {
                const std::int64_t v = *outer_coordinate(cells[g], edge, line);
                // Forward: the nearest computer beyond g on this line.
                std::optional<std::size_t> chosen;
                std::int64_t chosen_distance = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    if (i == g) continue;
                    for (const LayoutCell& cell : cells[i]) {
                        if (along(cell, edge) != line || perpendicular(cell, edge) <= v) continue;
                        const std::int64_t d = perpendicular(cell, edge) - v;
                        if (!chosen || d < chosen_distance) {
                            chosen = i;
                            chosen_distance = d;
                        }
                    }
                }
                if (!chosen) continue;
                const std::int64_t w = *outer_coordinate(cells[*chosen], opposite_edge(edge), line);
                if (w <= v) continue;
                // Reverse: g must be the nearest computer before the chosen one.
                std::optional<std::size_t> reverse;
                std::int64_t reverse_distance = 0;
                for (std::size_t k = 0; k < count; ++k) {
                    if (k == *chosen) continue;
                    for (const LayoutCell& cell : cells[k]) {
                        if (along(cell, edge) != line || perpendicular(cell, edge) >= w) continue;
                        const std::int64_t d = w - perpendicular(cell, edge);
                        if (!reverse || d < reverse_distance) {
                            reverse = k;
                            reverse_distance = d;
                        }
                    }
                }
                if (reverse != g) continue;
                links.push_back(
                    EdgeLink { .a = { g, line, edge }, .b = { *chosen, line, opposite_edge(edge) } });
            }
        }
    }
}

struct DiagonalCandidate {
    std::size_t computer = 0;
    std::int64_t offset = 0; // J: along distance between the two cells
    std::int64_t from_cell = 0; // G
    std::int64_t to_cell = 0; // E
};

std::vector<DiagonalCandidate> diagonal_candidates(const CellLists& cells, std::size_t w, ScreenEdge edge)
{
    std::vector<DiagonalCandidate> candidates;
    if (cells[w].empty()) return candidates;
    const std::int64_t h = *outer_coordinate(cells[w], edge);
    std::vector<std::int64_t> front_lines;
    for (const LayoutCell& cell : cells[w])
        if (perpendicular(cell, edge) == h) front_lines.push_back(along(cell, edge));
    const ScreenEdge facing = opposite_edge(edge);

    for (std::size_t j = 0; j < cells.size(); ++j) {
        if (j == w || cells[j].empty()) continue;
        const auto& other = cells[j];
        if (!std::all_of(other.begin(), other.end(),
                [&](const LayoutCell& cell) { return beyond(perpendicular(cell, edge), h, edge); }))
            continue;
        const bool shares_line = std::any_of(other.begin(), other.end(), [&](const LayoutCell& cell) {
            return std::any_of(cells[w].begin(), cells[w].end(),
                [&](const LayoutCell& own) { return along(own, edge) == along(cell, edge); });
        });
        if (shares_line) continue;

        const std::int64_t n = *outer_coordinate(other, facing);
        std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>> best;
        for (std::int64_t g : front_lines) {
            for (const LayoutCell& cell : other) {
                if (perpendicular(cell, edge) != n) continue;
                const std::int64_t e = along(cell, edge);
                const auto key = std::tuple(distance(e, g), std::min(e, g), std::max(e, g), g, e);
                if (!best || key < *best) best = key;
            }
        }
        const auto [offset, low, high, g, e] = *best;
        // At most 45 degrees off the perpendicular.
        if (offset > distance(n, h)) continue;

        bool blocked = false;
        for (std::size_t k = 0; k < cells.size() && !blocked; ++k) {
            if (k == w || k == j) continue;
            for (const LayoutCell& cell : cells[k]) {
                const std::int64_t a = along(cell, edge);
                const std::int64_t p = perpendicular(cell, edge);
                if ((a >= low && a <= high && p >= std::min(h, n) && p <= std::max(h, n))
                    || (a == e && beyond(n, p, edge)) || (a == g && beyond(p, h, edge))) {
                    blocked = true;
                    break;
                }
            }
        }
        if (!blocked) candidates.push_back(DiagonalCandidate { j, offset, g, e });
    }
    return candidates;
}

bool has_end(const EdgeLink& link, const CellEdge& end)
{
    return link.a == end || link.b == end;
}

std::pair<double, double> diagonal_share(
    const std::vector<std::pair<CellEdge, CellEdge>>& pairs, const CellEdge& end, const CellEdge& partner)
{
    std::vector<CellEdge> partners;
    for (const auto& [first, second] : pairs) {
        if (first == end) partners.push_back(second);
        if (second == end) partners.push_back(first);
    }
    std::sort(partners.begin(), partners.end(), [](const CellEdge& left, const CellEdge& right) {
        return std::tie(left.cell, left.computer) < std::tie(right.cell, right.computer);
    });
    const auto position
        = static_cast<double>(std::find(partners.begin(), partners.end(), partner) - partners.begin());
    const auto total = static_cast<double>(partners.size());
    return { position / total, (position + 1) / total };
}

void add_diagonal_links(const CellLists& cells, std::vector<EdgeLink>& links)
{
    const std::size_t direct_count = links.size();
    const auto used_by_direct_link = [&](const CellEdge& end) {
        return std::any_of(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(direct_count),
            [&](const EdgeLink& link) { return has_end(link, end); });
    };
    std::vector<std::pair<CellEdge, CellEdge>> pairs;
    for (std::size_t w = 0; w < cells.size(); ++w) {
        for (ScreenEdge edge : sides) {
            const auto candidates = diagonal_candidates(cells, w, edge);
            if (candidates.empty()) continue;
            const std::int64_t nearest = std::min_element(
                candidates.begin(), candidates.end(), [](const auto& left, const auto& right) {
                    return left.offset < right.offset;
                })->offset;
            for (const DiagonalCandidate& candidate : candidates) {
                if (candidate.offset != nearest) continue;
                const auto reverse = diagonal_candidates(cells, candidate.computer, opposite_edge(edge));
                if (std::any_of(reverse.begin(), reverse.end(),
                        [&](const DiagonalCandidate& back) { return back.offset < nearest; }))
                    continue;
                const CellEdge from { w, candidate.from_cell, edge };
                const CellEdge to { candidate.computer, candidate.to_cell, opposite_edge(edge) };
                if (used_by_direct_link(from) || used_by_direct_link(to)) continue;
                const bool recorded = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
                    return (pair.first == from && pair.second == to)
                        || (pair.first == to && pair.second == from);
                });
                if (!recorded) pairs.emplace_back(from, to);
            }
        }
    }
    for (const auto& [first, second] : pairs) {
        const auto [a_start, a_end] = diagonal_share(pairs, first, second);
        const auto [b_start, b_end] = diagonal_share(pairs, second, first);
        links.push_back(EdgeLink { a_start, a_end, b_start, b_end, first, second });
    }
}

class UnionFind {
public:
    explicit UnionFind(std::size_t count)
        : m_parent(count)
    {
        std::iota(m_parent.begin(), m_parent.end(), std::size_t { 0 });
    }
    std::size_t find(std::size_t x)
    {
        while (m_parent[x] != x) {
            m_parent[x] = m_parent[m_parent[x]];
            x = m_parent[x];
        }
        return x;
    }
    // The root of `a` goes under the root of `b`.
    void join(std::size_t a, std::size_t b)
    {
        const std::size_t root_a = find(a);
        const std::size_t root_b = find(b);
        if (root_a != root_b) m_parent[root_a] = root_b;
    }

private:
    std::vector<std::size_t> m_parent;
};

struct BridgePlace {
    double start = 0.0;
    double end = 1.0;
    // The covered span that gives up half its room: link position, which end, what it keeps.
    std::optional<std::size_t> split_link;
    bool split_at_a = false;
    double keep_start = 0.0;
    double keep_end = 0.0;
};

std::optional<BridgePlace> find_bridge_span(
    const std::vector<EdgeLink>& links, const CellEdge& end, std::int64_t direction)
{
    struct Covered {
        double start;
        double end;
        std::size_t link;
        bool at_a;
    };
    std::vector<Covered> covered;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i].a == end) covered.push_back({ links[i].a_start, links[i].a_end, i, true });
        if (links[i].b == end) covered.push_back({ links[i].b_start, links[i].b_end, i, false });
    }
    std::stable_sort(covered.begin(), covered.end(),
        [](const Covered& left, const Covered& right) { return left.start < right.start; });

    struct Piece {
        double start;
        double end;
        std::optional<Covered> covered;
    };
    std::vector<Piece> pieces;
    double previous_end = 0.0;
    for (const Covered& span : covered) {
        if (previous_end < span.start) pieces.push_back({ previous_end, span.start, std::nullopt });
        pieces.push_back({ span.start, span.end, span });
        previous_end = span.end;
    }
    if (previous_end < 1.0) pieces.push_back({ previous_end, 1.0, std::nullopt });
    if (pieces.empty()) return std::nullopt;

    const Piece& piece = direction == -1 ? pieces.front() : pieces.back();
    if (!piece.covered) return BridgePlace { .start = piece.start, .end = piece.end };
    if (piece.end - piece.start < min_split_span) return std::nullopt;
    const double middle = (piece.start + piece.end) / 2;
    BridgePlace place { .split_link = piece.covered->link, .split_at_a = piece.covered->at_a };
    if (direction == -1) {
        place.start = piece.start;
        place.end = middle;
        place.keep_start = middle;
        place.keep_end = piece.end;
    } else {
        place.start = middle;
        place.end = piece.end;
        place.keep_start = piece.start;
        place.keep_end = middle;
    }
    return place;
}

struct CellPair {
    WideInteger squared_distance;
    std::size_t a;
    std::size_t b;
    LayoutCell from;
    LayoutCell to;
};

std::vector<CellPair> bridge_pairs(const CellLists& cells)
{
    std::vector<CellPair> pairs;
    for (std::size_t a = 0; a < cells.size(); ++a) {
        for (std::size_t b = a + 1; b < cells.size(); ++b) {
            for (const LayoutCell& from : cells[a]) {
                for (const LayoutCell& to : cells[b]) {
                    const WideInteger dx = to.x - from.x;
                    const WideInteger dy = to.y - from.y;
                    pairs.push_back({ dx * dx + dy * dy, a, b, from, to });
                }
            }
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const CellPair& left, const CellPair& right) {
        return std::tie(left.squared_distance, left.a, left.b, left.from.x, left.from.y, left.to.x, left.to.y)
            < std::tie(
                right.squared_distance, right.a, right.b, right.from.x, right.from.y, right.to.x, right.to.y);
    });
    return pairs;
}

struct BridgeChoice {
    ScreenEdge edge;
    BridgePlace from_place;
    BridgePlace to_place;
    int cost;
};

std::optional<BridgeChoice> choose_bridge(
    const CellLists& cells, const std::vector<EdgeLink>& links, const CellPair& pair, bool strict)
{
    const std::int64_t dx = pair.to.x - pair.from.x;
    const std::int64_t dy = pair.to.y - pair.from.y;
    std::optional<ScreenEdge> horizontal;
    if (dx != 0) horizontal = dx > 0 ? ScreenEdge::Right : ScreenEdge::Left;
    std::optional<ScreenEdge> vertical;
    if (dy != 0) vertical = dy > 0 ? ScreenEdge::Bottom : ScreenEdge::Top;
    const bool vertical_first = distance(dx, 0) < distance(dy, 0);
    const std::array<std::optional<ScreenEdge>, 2> tried { vertical_first ? vertical : horizontal,
        vertical_first ? horizontal : vertical };

    std::optional<BridgeChoice> best;
    for (const auto& edge : tried) {
        if (!edge) continue;
        const ScreenEdge facing = opposite_edge(*edge);
        const std::int64_t from_line = along(pair.from, *edge);
        const std::int64_t to_line = along(pair.to, *edge);
        if (strict) {
            const std::int64_t from_outer = *outer_coordinate(cells[pair.a], *edge, from_line);
            const std::int64_t to_outer = *outer_coordinate(cells[pair.b], facing, to_line);
            if (!beyond(perpendicular(pair.to, *edge), from_outer, *edge)
                || !beyond(perpendicular(pair.from, *edge), to_outer, facing))
                continue;
        }
        const auto from_place
            = find_bridge_span(links, { pair.a, from_line, *edge }, sign(to_line - from_line));
        const auto to_place = find_bridge_span(links, { pair.b, to_line, facing }, sign(from_line - to_line));
        if (!from_place || !to_place) continue;
        const int cost = (from_place->split_link ? 1 : 0) + (to_place->split_link ? 1 : 0);
        if (!best || cost < best->cost) best = BridgeChoice { *edge, *from_place, *to_place, cost };
    }
    return best;
}

void shorten(std::vector<EdgeLink>& links, const BridgePlace& place)
{
    if (!place.split_link) return;
    EdgeLink& link = links[*place.split_link];
    (place.split_at_a ? link.a_start : link.b_start) = place.keep_start;
    (place.split_at_a ? link.a_end : link.b_end) = place.keep_end;
}

void add_bridges(const CellLists& cells, std::vector<EdgeLink>& links)
{
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (!cells[i].empty()) present.push_back(i);
    if (present.size() < 2) return;
    std::optional<std::vector<CellPair>> pairs;

    while (true) {
        UnionFind parts(cells.size());
        for (const EdgeLink& link : links)
            parts.join(link.a.computer, link.b.computer);
        const std::size_t first_root = parts.find(present.front());
        if (std::all_of(
                present.begin(), present.end(), [&](std::size_t i) { return parts.find(i) == first_root; }))
            return;
        if (!pairs) pairs = bridge_pairs(cells);

        bool added = false;
        for (bool strict : { true, false }) {
            for (const CellPair& pair : *pairs) {
                if (parts.find(pair.a) == parts.find(pair.b)) continue;
                const auto choice = choose_bridge(cells, links, pair, strict);
                if (!choice) continue;
                shorten(links, choice->from_place);
                shorten(links, choice->to_place);
                links.push_back(EdgeLink { choice->from_place.start, choice->from_place.end,
                    choice->to_place.start, choice->to_place.end,
                    CellEdge { pair.a, along(pair.from, choice->edge), choice->edge },
                    CellEdge { pair.b, along(pair.to, choice->edge), opposite_edge(choice->edge) } });
                added = true;
                break;
            }
            if (added) break;
        }
        if (!added) return;
    }
}

} // namespace

RoutingGraph build_routing_graph(std::vector<model::LayoutNode> entries)
{
    CellLists cells;
    cells.reserve(entries.size());
    for (const model::LayoutNode& entry : entries)
        cells.push_back(model::node_cells(entry));

    RoutingGraph graph { .entries = std::move(entries), .links = {} };
    add_direct_links(cells, graph.links);
    add_diagonal_links(cells, graph.links);
    add_bridges(cells, graph.links);
    return graph;
}

} // namespace velmora::input
