// The services' start on a real core: the order of its steps, a discovery failure that ends it
// before the permission monitor, and the first snapshot. The relay and permission starters are
// recording stand-ins; discovery runs on the simulated daemon with the beacon off.

#include "app/service_start.hpp"
#include "base/async/checked_io.hpp"
#include "core/discovery_view.hpp"
#include "core/support/core_harness.hpp"
#include "discovery/discovery.hpp"
#include "network/network_context.hpp"
#include "platform/sim/fixed_network_interfaces.hpp"
#include "platform/sim/sim_mdns_daemon.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velmora::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Rig {
    Rig()
    {
        auto result = harness.start();
        EXPECT_TRUE(result) << (result ? "" : result.error().chain_text());
        core = result->core;
        listener.emplace(std::move(result->listener));

        discovery->interfaces = std::make_shared<platform::FixedNetworkInterfaces>(
            std::vector { platform::interface_address("eth0", "10.20.30.5", "255.255.255.0") });
        discovery->blocking = pool.get_executor();
        discovery->beacon = discovery::BeaconMode::Off;
        discovery->make_daemon = [this]() -> Result<std::shared_ptr<platform::MdnsDaemon>> {
            note("discovery daemon");
            if (daemon_fails) return fail("no system bus");
            return std::shared_ptr<platform::MdnsDaemon>(std::make_shared<platform::SimMdnsDaemon>());
        };
        start.context = context;
        start.state = state;
        // The network is marked started before any step, so the port's sends take the links.
        start.start_relay_tasks = [this](const std::shared_ptr<core::AppCore>&) {
            note(state->phase() == network::NetworkStartState::Phase::Started
                    ? "relay tasks"
                    : "relay tasks before the mark");
        };
        start.start_presence = [this](const std::shared_ptr<core::AppCore>&) { note("presence"); };
        start.discovery = discovery::Discovery::create(
            core::make_discovery_view(std::make_shared<core::CoreHandle>(core)), discovery);
        start.start_permission_monitor
            = [this](const std::shared_ptr<core::AppCore>& started) -> Result<void> {
            note(started->counters().discovery_active.load() ? "permission monitor after discovery"
                                                             : "permission monitor");
            return {};
        };
    }
    ~Rig() { core->shutdown(); }

    void note(std::string step)
    {
        std::lock_guard lock(mutex);
        // The snapshot is the last step: no step may come after it.
        if (harness.recording.shell->event_count(model::snapshot_event) != 0) step += " after the snapshot";
        steps.push_back(std::move(step));
    }
    std::vector<std::string> noted()
    {
        std::lock_guard lock(mutex);
        return steps;
    }

    testing::CoreHarness harness;
    boost::asio::thread_pool pool { 1 };
    std::shared_ptr<core::AppCore> core;
    std::optional<async::TcpAcceptor> listener;
    std::shared_ptr<discovery::DiscoveryServices> discovery
        = std::make_shared<discovery::DiscoveryServices>();
    std::shared_ptr<network::NetworkContext> context = network::make_network_context();
    std::shared_ptr<network::NetworkStartState> state = std::make_shared<network::NetworkStartState>();
    ServiceStart start;
    bool daemon_fails = false;
    std::mutex mutex;
    std::vector<std::string> steps;
};

TEST(ServiceStart, StartsEveryPartInOrderAndShowsTheFirstSnapshot)
{
    Rig rig;
    std::uint16_t port = rig.core->tcp_port();
    ASSERT_TRUE(start_services(rig.core, rig.start, std::move(*rig.listener)));
    EXPECT_THAT(rig.noted(),
        ElementsAre("relay tasks", "presence", "discovery daemon", "permission monitor after discovery"));
    auto events = rig.harness.recording.shell->events();
    ASSERT_EQ(rig.harness.recording.shell->event_count(model::snapshot_event), 1u);
    EXPECT_THAT(events.back().payload, HasSubstr("\"discoveryActive\":true"));

    // The accept loop runs: a connection that sends nothing is accepted and counted as an
    // incoming link while its handshake waits.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket client(io);
    client.connect({ boost::asio::ip::make_address("127.0.0.1"), port });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.context->admission->open_links() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rig.context->admission->open_links(), 1u);
}

TEST(ServiceStart, ADiscoveryFailureEndsTheStartBeforeThePermissionMonitor)
{
    Rig rig;
    rig.daemon_fails = true;
    Result<void> started = start_services(rig.core, rig.start, std::move(*rig.listener));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().chain_text(), "could not start local discovery: no system bus");
    EXPECT_THAT(rig.noted(), ElementsAre("relay tasks", "presence", "discovery daemon"));
    EXPECT_EQ(rig.harness.recording.shell->event_count(model::snapshot_event), 0u);
    EXPECT_FALSE(rig.core->counters().discovery_active.load());
}

TEST(ServiceStart, WithoutDiscoveryTheRestStillStarts)
{
    Rig rig;
    rig.start.discovery = nullptr;
    ASSERT_TRUE(start_services(rig.core, rig.start, std::move(*rig.listener)));
    EXPECT_THAT(rig.noted(), ElementsAre("relay tasks", "presence", "permission monitor"));
    auto events = rig.harness.recording.shell->events();
    ASSERT_FALSE(events.empty());
    EXPECT_THAT(events.back().payload, HasSubstr("\"discoveryActive\":false"));
}

} // namespace
} // namespace velmora::app
