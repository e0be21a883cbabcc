#pragma once
// What a pointer move asks of a routing graph, laid out once per graph: the entry of each device
// id, and every link end grouped by computer and side in link order, so that a move is one hash
// lookup and a scan of the few ends on one side.

#include "input/routing/routing_graph.hpp"
#include "model/input/screen_edge.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::input {

// One link end seen from the computer that leaves through it.
struct EdgeExit {
    std::int64_t cell = 0;
    double start = 0.0; // the leaving span [start, stop) of the cell's side
    double stop = 1.0;
    std::size_t to = 0; // the neighbour's entry index
    std::int64_t to_cell = 0;
    double to_start = 0.0;
    double to_stop = 1.0;
};

class RoutingMoves {
public:
    explicit RoutingMoves(RoutingGraph graph);
    // The id table points into the graph's own entries, so the value stays where it was made.
    RoutingMoves(const RoutingMoves&) = delete;
    RoutingMoves& operator=(const RoutingMoves&) = delete;

    const RoutingGraph& graph() const { return m_graph; }
    // The first entry with this id, as a scan in layout order would find it.
    std::optional<std::size_t> entry_index(std::string_view device_id) const;
    // The ends on `side` (left, right, top or bottom) of entry `computer`, in link order; none
    // for a corner.
    std::span<const EdgeExit> exits(std::size_t computer, model::ScreenEdge side) const;

private:
    RoutingGraph m_graph;
    std::unordered_map<std::string_view, std::size_t> m_index;
    std::vector<EdgeExit> m_exits;
    std::vector<std::size_t> m_first_exit; // four sides per entry, then the end
};

} // namespace velmora::input
