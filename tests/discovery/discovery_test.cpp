// Discovery's start, refresh and stop on a real core with the simulated mDNS daemon. The
// beacon stays off: these tests run in the machine's own namespace.

#include "base/log_capture.hpp"
#include "core/core_accessors.hpp"
#include "core/discovery_view.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"
#include "core/support/core_harness.hpp"
#include "discovery/discovery.hpp"
#include "discovery/discovery_network_port.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/mdns_names.hpp"
#include "platform/sim/fixed_network_interfaces.hpp"
#include "platform/sim/sim_mdns_daemon.hpp"
#include "support/eventually.hpp"
#include "test_identity.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora::discovery {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;

using platform::interface_address;
using platform::SimMdnsDaemon;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Rig {
    Rig()
    {
        services->interfaces = interfaces;
        services->blocking = pool.get_executor();
        services->beacon = BeaconMode::Off;
        services->make_daemon = [this]() -> Result<std::shared_ptr<platform::MdnsDaemon>> {
            if (daemon_error) return fail(*daemon_error);
            return std::shared_ptr<platform::MdnsDaemon>(daemon);
        };
        auto core_services = harness.core_services();
        core_services.handle = std::make_shared<core::CoreHandle>();
        discovery = Discovery::create(core::make_discovery_view(core_services.handle), services);
        port = std::make_shared<DiscoveryNetworkPort>(harness.recording.ports().network, discovery);
        core_services.ports.network = port;
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(core_services)));
        EXPECT_TRUE(started) << (started ? "" : started.error().chain_text());
        core = std::move(started->core);
    }
    ~Rig()
    {
        if (core) core->shutdown();
    }

    // Every advertisement queued before this call has ended: the pool has one thread.
    void settle_advertisements()
    {
        std::promise<void> done;
        boost::asio::post(pool, [&] { done.set_value(); });
        done.get_future().wait();
    }
    std::optional<std::string> last_error()
    {
        return core->leases().runtime().with_read(
            [](const core::RuntimeState& state) { return state.last_error; });
    }
    std::string own_full_name() { return lan_full_name(core::device_identity(*core)); }

    velmora::testing::CoreHarness harness;
    boost::asio::thread_pool pool { 1 };
    std::shared_ptr<platform::SimMdnsNetwork> network = std::make_shared<platform::SimMdnsNetwork>();
    std::shared_ptr<SimMdnsDaemon> daemon = std::make_shared<SimMdnsDaemon>(network);
    std::optional<Error> daemon_error;
    std::shared_ptr<platform::FixedNetworkInterfaces> interfaces
        = std::make_shared<platform::FixedNetworkInterfaces>(
            std::vector { interface_address("lo", "127.0.0.1", "255.0.0.0"),
                interface_address("eth0", "10.20.30.5", "255.255.255.0") });
    std::shared_ptr<DiscoveryServices> services = std::make_shared<DiscoveryServices>();
    std::shared_ptr<Discovery> discovery;
    std::shared_ptr<DiscoveryNetworkPort> port;
    std::shared_ptr<core::AppCore> core;
};

TEST(DiscoveryLifecycle, AStartThatCannotReachTheDaemonFailsWithItsText)
{
    struct Case {
        const char* why;
        bool daemon_fails;
        std::string expected;
    };
    for (const Case& row : { Case { "no client can be made (no system bus)", true,
                                 "could not start local discovery: no system bus" },
             Case { "the browse is refused", false, "could not browse for Velmora computers: refused" } }) {
        SCOPED_TRACE(row.why);
        Rig rig;
        if (row.daemon_fails)
            rig.daemon_error = Error("no system bus");
        else
            rig.daemon->fail_next(SimMdnsDaemon::Operation::Browse, Error("refused"));
        Result<void> started = rig.discovery->start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().chain_text(), row.expected);
        EXPECT_FALSE(rig.core->counters().discovery_active.load());
        EXPECT_FALSE(rig.discovery->state().has_value());
        rig.settle_advertisements();
        EXPECT_THAT(rig.daemon->calls(), Not(Contains(HasSubstr("register"))));
    }
}

TEST(DiscoveryLifecycle, StartAdvertisesBrowsesAndFillsThePeerTable)
{
    Rig rig;
    ASSERT_TRUE(rig.discovery->start());
    EXPECT_TRUE(rig.core->counters().discovery_active.load());
    EXPECT_THAT(core::build_snapshot_json(*rig.core), HasSubstr("\"discoveryActive\":true"));

    // Our own instance is registered with the core's identity and ports.
    rig.settle_advertisements();
    auto services = rig.daemon->services();
    ASSERT_TRUE(services.contains(rig.own_full_name()));
    const platform::MdnsServiceDescription& ours = services.at(rig.own_full_name());
    EXPECT_EQ(ours.port, rig.core->tcp_port());
    EXPECT_EQ(ours.txt.at("udp"), std::to_string(rig.core->udp_port()));
    EXPECT_EQ(ours.txt.at("id"), core::device_identity(*rig.core).id);
    EXPECT_EQ(rig.discovery->state()->registered_name, rig.own_full_name());

    // Another computer on the same simulated network reaches the table through the browser.
    LocalServiceFacts other;
    other.identity = testing::fresh_identity("Studio");
    other.tcp_port = 4100;
    other.udp_port = 4101;
    other.group = AdvertisedGroup { "g-1", "Desk", 2 };
    SimMdnsDaemon peer(rig.network);
    ASSERT_TRUE(peer.register_service(
        lan_service_description(other, { boost::asio::ip::make_address("10.20.30.7") })));
    ASSERT_TRUE(eventually([&] { return rig.core->lan_peers().find(other.identity.id).has_value(); }, 10s));
    core::LanPeer seen = *rig.core->lan_peers().find(other.identity.id);
    EXPECT_EQ(seen.name, "Studio");
    EXPECT_EQ(seen.address.ip.to_string(), "10.20.30.7");
    EXPECT_EQ(seen.address.tcp_port, 4100);
    EXPECT_EQ(seen.group_id, "g-1");
    EXPECT_FALSE(seen.last_contact) << "a sighting alone proves no contact";
    EXPECT_TRUE(eventually(
        [&] {
            auto resolved = rig.discovery->state()->resolved_services;
            auto found = resolved.find(lan_full_name(other.identity));
            return found != resolved.end() && found->second == other.identity.id;
        },
        10s));
}

TEST(DiscoveryLifecycle, ARefreshAfterARenameReplacesTheInstance)
{
    Rig rig;
    ASSERT_TRUE(rig.discovery->start());
    rig.settle_advertisements();
    std::string old_name = rig.own_full_name();
    rig.core->modify_persisted([](model::PersistedState& state) { state.device.identity.name = "Renamed"; });
    std::string new_name = rig.own_full_name();
    ASSERT_NE(old_name, new_name);

    // The core's own path: the network port's refresh.
    rig.core->ports().network->refresh_discovery();
    rig.settle_advertisements();
    auto calls = rig.daemon->calls();
    auto unregistered = std::find(calls.begin(), calls.end(), "unregister " + old_name);
    ASSERT_NE(unregistered, calls.end());
    EXPECT_NE(std::find(unregistered, calls.end(), "register " + new_name), calls.end());
    EXPECT_FALSE(rig.daemon->services().contains(old_name));
    EXPECT_TRUE(rig.daemon->services().contains(new_name));
}

TEST(DiscoveryLifecycle, StopWithdrawsOnceAndLaterRefreshesDoNothing)
{
    Rig rig;
    ASSERT_TRUE(rig.discovery->start());
    rig.settle_advertisements();
    std::string name = rig.own_full_name();
    auto before = rig.daemon->calls().size();

    rig.core->ports().network->stop_discovery();
    rig.core->ports().network->stop_discovery();
    auto calls = rig.daemon->calls();
    EXPECT_THAT(std::vector(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
        ElementsAre("unregister " + name, "shutdown"));
    EXPECT_FALSE(rig.discovery->state().has_value());
    EXPECT_TRUE(rig.core->counters().discovery_active.load()) << "the flag is never cleared";

    // Even with interfaces that would fail an advertisement, nothing is tried or reported.
    rig.interfaces->fail_with(Error("interfaces gone"));
    rig.core->ports().network->refresh_discovery();
    rig.settle_advertisements();
    EXPECT_EQ(rig.daemon->calls().size(), calls.size());
    EXPECT_EQ(rig.last_error(), std::nullopt);
}

TEST(DiscoveryLifecycle, BeforeTheStartTheNetworkPortsRefreshAndStopTouchNothing)
{
    Rig rig;
    // The port has the core from its creation on, and discovery has not started.
    rig.core->ports().network->refresh_discovery();
    rig.core->ports().network->stop_discovery();
    rig.settle_advertisements();
    EXPECT_TRUE(rig.daemon->calls().empty());
    EXPECT_EQ(rig.last_error(), std::nullopt);

    // Discovery whose core never came cannot start, and its port touches nothing; the port's
    // sends still go on.
    auto orphaned
        = Discovery::create(core::make_discovery_view(std::make_shared<core::CoreHandle>()), rig.services);
    Result<void> refused = orphaned->start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(), "could not start local discovery: discovery has no core");
    DiscoveryNetworkPort orphan(rig.harness.recording.ports().network, orphaned);
    orphan.refresh_discovery();
    orphan.stop_discovery();
    rig.settle_advertisements();
    EXPECT_TRUE(rig.daemon->calls().empty());
    const auto fan_outs = rig.harness.recording.log->count("fan_out_message");
    async::block_on(rig.harness.runtime.executor(), orphan.fan_out_message(protocol::PingMessage {}));
    EXPECT_EQ(rig.harness.recording.log->count("fan_out_message"), fan_outs + 1);

    ASSERT_TRUE(rig.discovery->start());
    rig.settle_advertisements();
    EXPECT_TRUE(rig.daemon->services().contains(rig.own_full_name()));
}

TEST(DiscoveryLifecycle, AdvertisementFailuresReachTheSnapshot)
{
    struct Case {
        const char* why;
        std::function<void(Rig&)> arrange;
        std::string expected;
    };
    std::vector<Case> cases {
        { "the system's daemon is not there yet", [](Rig& rig) { rig.daemon->set_available(false); },
            "Local discovery advertisement failed: " },
        { "no address is left after filtering",
            [](Rig& rig) { rig.interfaces->set({ interface_address("lo", "127.0.0.1", "255.0.0.0") }); },
            "No usable local network address is available" },
        { "the interfaces cannot be listed",
            [](Rig& rig) { rig.interfaces->fail_with(Error("netlink refused")); },
            "Local network addresses could not be read: netlink refused" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.why);
        Rig rig;
        row.arrange(rig);
        ASSERT_TRUE(rig.discovery->start()) << "advertising is not part of the start";
        rig.settle_advertisements();
        ASSERT_TRUE(rig.last_error());
        EXPECT_THAT(*rig.last_error(), ::testing::StartsWith(row.expected));
        EXPECT_THAT(core::build_snapshot_json(*rig.core), HasSubstr(row.expected));
    }
}

// The system's daemon was away at start; once it is back and the instance is established, the
// failure's notice goes from the snapshot (and a notice of another kind stays), and the log says
// so at info level, as it said the failure.
TEST(DiscoveryLifecycle, TheAdvertisementNoticeGoesOnceTheInstanceIsEstablished)
{
    CapturedLog log("info");
    Rig rig;
    rig.daemon->set_available(false);
    ASSERT_TRUE(rig.discovery->start());
    rig.settle_advertisements();
    ASSERT_TRUE(rig.last_error());
    EXPECT_THAT(*rig.last_error(), ::testing::StartsWith("Local discovery advertisement failed: "));
    EXPECT_FALSE(log.contains("advertisement established"));

    rig.daemon->set_available(true);
    EXPECT_TRUE(eventually([&] { return !rig.last_error(); }, 10s)) << rig.last_error().value_or("");
    EXPECT_THAT(core::build_snapshot_json(*rig.core), Not(HasSubstr("Local discovery advertisement failed")));
    const std::string recovered
        = " INFO velmora_lib::discovery: local discovery advertisement established after a "
          "failure: "
        + rig.own_full_name();
    EXPECT_TRUE(eventually([&] { return log.contains(recovered); }, 10s))
        << ::testing::PrintToString(log.lines());

    core::set_last_error(*rig.core, "Secure listener error: gone");
    rig.daemon->set_available(false);
    rig.daemon->set_available(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.last_error(), "Secure listener error: gone");
}

TEST(DiscoveryLifecycle, TheCoresShutdownStopsDiscoveryAndEndsItsWorkers)
{
    Rig rig;
    ASSERT_TRUE(rig.discovery->start());
    rig.settle_advertisements();
    rig.core->shutdown();
    EXPECT_TRUE(rig.daemon->is_shut_down());
    EXPECT_FALSE(rig.discovery->state().has_value());
    EXPECT_EQ(rig.core->tasks().running(), 0u);
    // Only our rig holds the core now: the browser and prune threads were joined.
    std::weak_ptr<core::AppCore> weak = rig.core;
    rig.core.reset();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace velmora::discovery
