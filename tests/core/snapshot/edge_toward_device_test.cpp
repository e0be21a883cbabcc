// Where this computer's clipboard pulse points: the routing graph's first step when the input
// port knows a way, else the direction between the two layout nodes.

#include "core/edge_toward_device.hpp"
#include "snapshot_fixture.hpp"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using model::ScreenEdge;

model::LayoutNode node_at(std::string id, double x, double y)
{
    return model::LayoutNode { std::move(id), x, y, 1, 1, { model::fallback_display() } };
}

struct EdgeCore {
    EdgeCore()
    {
        auto services = harness.core_services();
        services.ports.input = routing;
        core::AppCore::Parts parts;
        parts.state_path = harness.state_file();
        parts.persisted.device.identity = own;
        core = std::make_shared<core::AppCore>(std::move(services), std::move(parts));
    }
    void set_layout(std::vector<model::LayoutNode> layout)
    {
        core->modify_persisted([&](model::PersistedState& state) {
            model::PersistedGroup group;
            group.state.id = "group";
            group.state.name = "Desk";
            group.state.layout = std::move(layout);
            state.group = std::move(group);
        });
    }

    CoreHarness harness;
    model::DeviceIdentity own = identity_of(1, "Own");
    std::shared_ptr<RecordingInputPort> routing = std::make_shared<RecordingInputPort>();
    std::shared_ptr<core::AppCore> core;
};

TEST(EdgeTowardDevice, WithoutARoutingPathTheLayoutGeometryDecides)
{
    struct Case {
        double x, y;
        ScreenEdge expected;
    };
    // This computer sits at (2, 2); y grows downwards.
    const Case cases[] = {
        { 4, 1, ScreenEdge::Right }, // 2 right, 1 up: beyond the 1.7 ratio
        { 3, 1, ScreenEdge::TopRight }, // 1 right, 1 up
        { 2, 4, ScreenEdge::Bottom }, // exactly below
        { 0, 2, ScreenEdge::Left },
        { 1, 3, ScreenEdge::BottomLeft },
    };
    EdgeCore fixture;
    for (const Case& c : cases) {
        fixture.set_layout({ node_at(fixture.own.id, 2, 2), node_at("other", c.x, c.y) });
        EXPECT_EQ(core::edge_toward_device(*fixture.core, "other"), c.expected) << c.x << "," << c.y;
    }
    EXPECT_EQ(fixture.routing->first_hop_asked().second, fixture.own.id + ">other")
        << "the routing graph is asked first";
}

TEST(EdgeTowardDevice, TheRoutingGraphsFirstHopWinsOverGeometry)
{
    EdgeCore fixture;
    fixture.set_layout({ node_at(fixture.own.id, 2, 2), node_at("other", 4, 2) });
    fixture.routing->set_first_hop(ScreenEdge::Bottom); // a way round: down first, although it lies right
    EXPECT_EQ(core::edge_toward_device(*fixture.core, "other"), ScreenEdge::Bottom);
    EXPECT_EQ(fixture.routing->first_hop_asked().first, 2u);
}

TEST(EdgeTowardDevice, LeftWithoutAGroupOrWithoutANode)
{
    EdgeCore fixture;
    fixture.routing->set_first_hop(ScreenEdge::Right);
    EXPECT_EQ(core::edge_toward_device(*fixture.core, "other"), ScreenEdge::Left) << "no group";
    fixture.routing->set_first_hop(std::nullopt);
    fixture.set_layout({ node_at(fixture.own.id, 2, 2) });
    EXPECT_EQ(core::edge_toward_device(*fixture.core, "other"), ScreenEdge::Left) << "no node";
}

} // namespace
} // namespace velmora::testing
