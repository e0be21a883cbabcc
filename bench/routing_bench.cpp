// The routing graph: building it for a full layout, and a cached crossing lookup.
#include "input/routing/routing_graph.hpp"
#include "input/routing/routing_queries.hpp"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using velmora::model::LayoutNode;

std::vector<LayoutNode> full_layout()
{
    std::vector<LayoutNode> layout;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            layout.push_back(LayoutNode { "computer-" + std::to_string(y * 5 + x), double(x), double(y), 1, 1,
                { velmora::model::fallback_display() } });
        }
    }
    return layout;
}

void routing_graph_build(benchmark::State& state)
{
    const auto layout = full_layout();
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::input::build_routing_graph(layout));
}
BENCHMARK(routing_graph_build)->Unit(benchmark::kMicrosecond);

// What every build pays anyway: its own copy of the entries.
void routing_graph_build_baseline(benchmark::State& state)
{
    const auto layout = full_layout();
    for (auto _ : state) {
        std::vector<LayoutNode> copy = layout;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(routing_graph_build_baseline)->Unit(benchmark::kMicrosecond);

void routing_graph_lookup(benchmark::State& state)
{
    // As the hooks ask: the routing view's layout, published once.
    const velmora::input::PublishedLayout layout
        = std::make_shared<const std::vector<LayoutNode>>(full_layout());
    const velmora::input::RoutingEligibility everyone = [](const LayoutNode&) { return true; };
    const std::string source = "computer-12";
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::input::map_across_edge(
            layout, source, velmora::model::ScreenEdge::Right, 0.4, everyone));
}
BENCHMARK(routing_graph_lookup);

// One hash-map lookup of a layout entry by device id.
void routing_graph_lookup_baseline(benchmark::State& state)
{
    const auto layout = full_layout();
    std::unordered_map<std::string, LayoutNode> by_id;
    for (const LayoutNode& node : layout)
        by_id.emplace(node.deviceId, node);
    const std::string source = "computer-12";
    for (auto _ : state)
        benchmark::DoNotOptimize(by_id.find(source));
}
BENCHMARK(routing_graph_lookup_baseline);

} // namespace
