#pragma once
// Adjacency between the computers' screens in the layout: which cell edge of which computer
// leads to which other computer, and over which part of that edge.

#include "model/group_records.hpp"
#include "model/input/screen_edge.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::input {

// One end of a link. `edge` is one of the four sides (left, right, top, bottom); `cell` is the
// cell's along coordinate: its row for left and right edges, its column for top and bottom.
struct CellEdge {
    std::uint64_t computer = 0; // index into RoutingGraph::entries
    std::int64_t cell = 0;
    model::ScreenEdge edge = model::ScreenEdge::Left;
    friend bool operator==(const CellEdge&, const CellEdge&) = default;
};

// Two facing cell edges of different computers; each span is the part [start, end) of its cell's
// side, measured top to bottom or left to right, within [0, 1].
struct EdgeLink {
    double a_start = 0.0;
    double a_end = 1.0;
    double b_start = 0.0;
    double b_end = 1.0;
    CellEdge a;
    CellEdge b;
    friend bool operator==(const EdgeLink&, const EdgeLink&) = default;
};

// Immutable once built; links in the order they were made: direct, diagonal, bridges.
struct RoutingGraph {
    std::vector<model::LayoutNode> entries;
    std::vector<EdgeLink> links;
    friend bool operator==(const RoutingGraph&, const RoutingGraph&) = default;
};

RoutingGraph build_routing_graph(std::vector<model::LayoutNode> entries);

model::ScreenEdge opposite_edge(model::ScreenEdge edge);

} // namespace velmora::input
