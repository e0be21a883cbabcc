#pragma once
// The two questions the routing graph answers, over a per-thread cache of the last graph built
// and of the moves it allows.

#include "input/routing/routing_graph.hpp"
#include "model/group_records.hpp"
#include "model/input/screen_edge.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::input {

// Whether a layout entry takes part (a member that is reachable and not paused, say).
using RoutingEligibility = std::function<bool(const model::LayoutNode&)>;

// Where "no edge" travels as a byte.
inline constexpr std::uint8_t no_hop_byte = 255;

// The graph of the entries that are `anchor_id` or that `eligible` accepts, in layout order:
// this thread's cached graph when its entries are exactly those, else a new one that replaces it.
std::shared_ptr<const RoutingGraph> routing_graph_for(const std::vector<model::LayoutNode>& layout,
    std::string_view anchor_id, const RoutingEligibility& eligible);

// A layout published once and never changed afterwards (the routing view's, say), shared with
// what holds it. Its address is its revision: the cache keeps the layout alive while it keys by
// it, so no other layout can appear at that address meanwhile, and a query never compares entries.
using PublishedLayout = std::shared_ptr<const std::vector<model::LayoutNode>>;

struct EdgeCrossing {
    std::string device_id; // the neighbour the pointer enters
    double position = 0.0; // along the neighbour's opposite edge, within [0.001, 0.999]
};

// Where a pointer leaving `source_id`'s screen at `edge` (left, right, top or bottom), at
// `position` along it (0 at the top or left end), arrives; none without a link there.
std::optional<EdgeCrossing> map_across_edge(const std::vector<model::LayoutNode>& layout,
    std::string_view source_id, model::ScreenEdge edge, double position, const RoutingEligibility& eligible);
// The same for a published layout: the cache is keyed by the layout's identity and the eligible
// entries, and the entries are only read when either changed.
std::optional<EdgeCrossing> map_across_edge(const PublishedLayout& layout, std::string_view source_id,
    model::ScreenEdge edge, double position, const RoutingEligibility& eligible);

// The edge of the first step on a shortest way from one computer to another over all entries;
// none when either is missing or the other cannot be reached.
std::optional<model::ScreenEdge> first_hop_toward(
    const std::vector<model::LayoutNode>& layout, std::string_view from_id, std::string_view to_id);

} // namespace velmora::input
