#include "input/routing/routing_moves.hpp"

namespace velmora::input {
namespace {

constexpr std::size_t side_count = 4;

// Left, right, top and bottom are the enum's first four values.
bool is_slotted_side(model::ScreenEdge edge)
{
    return static_cast<std::size_t>(edge) < side_count;
}

std::size_t slot(std::size_t computer, model::ScreenEdge side)
{
    return computer * side_count + static_cast<std::size_t>(side);
}

} // namespace

RoutingMoves::RoutingMoves(RoutingGraph graph)
    : m_graph(std::move(graph))
{
    const std::size_t count = m_graph.entries.size();
    m_index.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_index.emplace(m_graph.entries[i].deviceId, i);

    // Counted first, then placed: one allocation for every end of the graph.
    m_first_exit.assign(count * side_count + 1, 0);
    for (const EdgeLink& link : m_graph.links) {
        for (const CellEdge* end : { &link.a, &link.b })
            if (end->computer < count && is_slotted_side(end->edge))
                ++m_first_exit[slot(end->computer, end->edge) + 1];
    }
    for (std::size_t i = 1; i < m_first_exit.size(); ++i)
        m_first_exit[i] += m_first_exit[i - 1];
    m_exits.resize(m_first_exit.back());
    std::vector<std::size_t> next(m_first_exit.begin(), m_first_exit.end() - 1);
    for (const EdgeLink& link : m_graph.links) {
        for (bool at_a : { true, false }) {
            const CellEdge& end = at_a ? link.a : link.b;
            const CellEdge& other = at_a ? link.b : link.a;
            if (end.computer >= count || !is_slotted_side(end.edge)) continue;
            m_exits[next[slot(end.computer, end.edge)]++] = EdgeExit { end.cell,
                at_a ? link.a_start : link.b_start, at_a ? link.a_end : link.b_end, other.computer,
                other.cell, at_a ? link.b_start : link.a_start, at_a ? link.b_end : link.a_end };
        }
    }
}

std::optional<std::size_t> RoutingMoves::entry_index(std::string_view device_id) const
{
    const auto found = m_index.find(device_id);
    if (found == m_index.end()) return std::nullopt;
    return found->second;
}

std::span<const EdgeExit> RoutingMoves::exits(std::size_t computer, model::ScreenEdge side) const
{
    if (!is_slotted_side(side) || computer * side_count >= m_first_exit.size() - 1) return {};
    const std::size_t at = slot(computer, side);
    return { m_exits.data() + m_first_exit[at], m_first_exit[at + 1] - m_first_exit[at] };
}

} // namespace velmora::input
