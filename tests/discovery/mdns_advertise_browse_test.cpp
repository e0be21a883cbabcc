#include "discovery/lan_advertiser.hpp"
#include "discovery/mdns_browser.hpp"
#include "discovery/mdns_names.hpp"
#include "platform/sim/fixed_network_interfaces.hpp"
#include "platform/sim/sim_mdns_daemon.hpp"
#include "test_identity.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::discovery {
namespace {

namespace ip = boost::asio::ip;
using platform::interface_address;
using platform::SimMdnsDaemon;

struct Host final : MdnsBrowserHost, LastErrorSink {
    bool exiting() const override { return stop.load(); }
    discovery::MdnsStateSlot& mdns_state() override { return state; }
    const platform::NetworkInterfaces& network_interfaces() const override { return interfaces; }
    void observe_lan_peer(LanSighting sighting) override
    {
        std::lock_guard lock(mutex);
        sightings.push_back(std::move(sighting));
    }
    void set_last_error(std::string text) override
    {
        std::lock_guard lock(mutex);
        errors.push_back(std::move(text));
    }

    std::atomic<bool> stop { false };
    discovery::MdnsStateSlot state;
    platform::FixedNetworkInterfaces interfaces { { interface_address("lo", "127.0.0.1", "255.0.0.0"),
        interface_address("eth0", "192.168.1.10", "255.255.255.0") } };
    std::mutex mutex;
    std::vector<LanSighting> sightings;
    std::vector<std::string> errors;
};

LocalServiceFacts facts(std::string name = "Office")
{
    LocalServiceFacts facts;
    facts.identity = { "3f9c0a12bb34cc56dd78ee90", std::move(name), model::Platform::Linux, "KEY" };
    facts.tcp_port = 4000;
    facts.udp_port = 42874;
    return facts;
}

std::shared_ptr<SimMdnsDaemon> install(
    Host& host, std::shared_ptr<platform::SimMdnsNetwork> network = nullptr)
{
    auto daemon = std::make_shared<SimMdnsDaemon>(std::move(network));
    auto receiver = daemon->browse(lan_service_type);
    EXPECT_TRUE(receiver);
    host.state.with([&](std::optional<discovery::MdnsState>& state) {
        state = discovery::MdnsState { daemon, *receiver, std::nullopt, {} };
    });
    return daemon;
}

TEST(LanAdvertiser, RegistersTheInstanceAndARenameWithdrawsTheOldName)
{
    Host host;
    auto daemon = install(host);
    advertise_lan_service(facts("Office"), host.interfaces, host.state, host);
    advertise_lan_service(facts("Studio"), host.interfaces, host.state, host);
    EXPECT_TRUE(host.errors.empty());
    std::vector<std::string> expected { "browse _velmora._tcp.local.",
        "register Office (3f9c0a12)._velmora._tcp.local.",
        "unregister Office (3f9c0a12)._velmora._tcp.local.",
        "register Studio (3f9c0a12)._velmora._tcp.local." };
    EXPECT_EQ(daemon->calls(), expected);
    auto services = daemon->services();
    ASSERT_EQ(services.size(), 1u);
    const platform::MdnsServiceDescription& description = services.begin()->second;
    EXPECT_EQ(description.host_name, "Studio-3f9c0a.local.");
    EXPECT_EQ(description.port, 4000);
    EXPECT_EQ(description.addresses, std::vector { ip::make_address("192.168.1.10") });
    EXPECT_EQ(description.txt.at("name"), "Studio");
    EXPECT_EQ(host.state.copy()->registered_name,
        std::optional<std::string>("Studio (3f9c0a12)._velmora._tcp.local."));
}

TEST(LanAdvertiser, ReportsEachFailureAsTheLastError)
{
    struct Row {
        std::string reason;
        std::function<void(Host&, SimMdnsDaemon&)> arrange;
        std::string error_start;
    };
    std::vector<Row> rows {
        { "interfaces cannot be listed",
            [](Host& h, SimMdnsDaemon&) { h.interfaces.fail_with(Error::from_text("boom")); },
            "Local network addresses could not be read: boom" },
        { "only loopback",
            [](Host& h, SimMdnsDaemon&) {
                h.interfaces.set({ interface_address("lo", "127.0.0.1", "255.0.0.0") });
            },
            "No usable local network address is available" },
        { "the daemon refuses",
            [](Host&, SimMdnsDaemon& d) {
                d.fail_next(SimMdnsDaemon::Operation::Register, Error::from_text("refused"));
            },
            "Local discovery advertisement failed: refused" },
        { "the system daemon is away", [](Host&, SimMdnsDaemon& d) { d.set_available(false); },
            "Local discovery advertisement failed: the mDNS daemon is not running" },
    };
    for (const Row& row : rows) {
        Host host;
        auto daemon = install(host);
        row.arrange(host, *daemon);
        advertise_lan_service(facts(), host.interfaces, host.state, host);
        ASSERT_EQ(host.errors.size(), 1u) << row.reason;
        EXPECT_EQ(host.errors[0], row.error_start) << row.reason;
    }
}

TEST(LanAdvertiser, AnAwayDaemonGetsTheInstanceWhenItReturns)
{
    Host host;
    auto network = std::make_shared<platform::SimMdnsNetwork>();
    auto daemon = install(host, network);
    daemon->set_available(false);
    advertise_lan_service(facts(), host.interfaces, host.state, host);
    EXPECT_TRUE(network->registered(std::string(lan_service_type)).empty());
    daemon->set_available(true);
    EXPECT_EQ(network->registered(std::string(lan_service_type)).size(), 1u);
}

TEST(LanAdvertiser, DoesNothingOnceDiscoveryStopped)
{
    Host host;
    auto daemon = install(host);
    host.state.with([](std::optional<discovery::MdnsState>& state) { state.reset(); });
    advertise_lan_service(facts(), host.interfaces, host.state, host);
    EXPECT_EQ(daemon->calls().size(), 1u); // the browse of install()
    EXPECT_TRUE(host.errors.empty());
}

struct BrowserRun {
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<platform::SimMdnsNetwork> network = std::make_shared<platform::SimMdnsNetwork>();
    std::shared_ptr<SimMdnsDaemon> daemon = install(*host, network);
    ManualClock clock;
    std::thread thread;

    void start(MdnsBrowserConfig config
        = { std::chrono::milliseconds(20), std::chrono::milliseconds(10000), std::chrono::milliseconds(5) })
    {
        std::weak_ptr<Host> weak = host;
        auto state = host->state.copy();
        thread = std::thread([=, this] {
            run_mdns_browser([weak]() -> std::shared_ptr<MdnsBrowserHost> { return weak.lock(); },
                state->daemon, state->browse_receiver, config, clock);
        });
    }
    ~BrowserRun()
    {
        if (host) host->stop = true;
        if (thread.joinable()) thread.join();
    }
    bool wait(const std::function<bool(Host&)>& condition)
    {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(host->mutex);
                if (condition(*host)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST(MdnsBrowser, ResolvedServicesBecomeSightingsAndRemovalKeepsThePeer)
{
    BrowserRun run;
    run.start();
    Host other;
    auto other_daemon = install(other, run.network);
    LocalServiceFacts other_facts = facts("Other");
    other_facts.identity.id = "aabbccddeeff001122334455";
    advertise_lan_service(other_facts, other.interfaces, other.state, other);

    ASSERT_TRUE(run.wait([](Host& h) { return !h.sightings.empty(); }));
    EXPECT_EQ(run.host->sightings[0].identity.name, "Other");
    std::string full_name = "Other (aabbccdd)._velmora._tcp.local.";
    EXPECT_EQ(run.host->state.copy()->resolved_services.at(full_name), "aabbccddeeff001122334455");

    (void)other_daemon->unregister(full_name);
    ASSERT_TRUE(run.wait([&](Host& h) { return h.state.copy()->resolved_services.empty(); }));
    std::lock_guard lock(run.host->mutex);
    EXPECT_EQ(run.host->sightings.size(), 1u) << "a removal never removes the computer";
}

TEST(MdnsBrowser, IncompleteServicesAreIgnored)
{
    BrowserRun run;
    run.start();
    platform::MdnsResolved incomplete;
    incomplete.full_name = "X (00000000)._velmora._tcp.local.";
    incomplete.addresses = { ip::make_address("127.0.0.1"), ip::make_address("fe80::1") };
    incomplete.txt = { { "id", "x" }, { "name", "X" }, { "pk", "k" }, { "udp", "1" } };
    ASSERT_TRUE(run.daemon->deliver(std::string(lan_service_type), incomplete));
    platform::MdnsResolved complete = incomplete;
    complete.addresses.push_back(ip::make_address("192.168.1.20"));
    ASSERT_TRUE(run.daemon->deliver(std::string(lan_service_type), complete));
    ASSERT_TRUE(run.wait([](Host& h) { return !h.sightings.empty(); }));
    std::lock_guard lock(run.host->mutex);
    EXPECT_EQ(run.host->sightings.size(), 1u);
    EXPECT_EQ(run.host->sightings[0].address, ip::make_address("192.168.1.20"));
}

TEST(MdnsBrowser, RenewsTheBrowseAndRetriesAFailedRenewal)
{
    BrowserRun run;
    run.daemon->fail_next(SimMdnsDaemon::Operation::Browse, Error::from_text("busy"));
    run.start();
    auto count = [&](const std::string& call) {
        auto calls = run.daemon->calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    };
    std::string browse = "browse " + std::string(lan_service_type);
    // A sighting shows the loop runs, so its first browse time is taken before the clock moves.
    platform::MdnsResolved service;
    service.full_name = "X (00000000)._velmora._tcp.local.";
    service.addresses = { ip::make_address("192.168.1.20") };
    service.txt = { { "id", "x" }, { "name", "X" }, { "pk", "k" }, { "udp", "1" } };
    ASSERT_TRUE(run.daemon->deliver(std::string(lan_service_type), service));
    ASSERT_TRUE(run.wait([](Host& h) { return !h.sightings.empty(); }));
    // The failure is taken by the first renewal after 10 s; the next pass tries again.
    run.clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(run.wait([&](Host&) { return count(browse) >= 3; }));
    std::size_t after_success = count(browse);
    // Renewed: nothing more until another 10 s have passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(count(browse), after_success);
    run.clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(run.wait([&](Host&) { return count(browse) == after_success + 1; }));
}

TEST(MdnsBrowser, EndsWhenTheOwnerIsGone)
{
    BrowserRun run;
    run.start();
    run.host.reset();
    run.thread.join();
    SUCCEED();
}

} // namespace
} // namespace velmora::discovery
