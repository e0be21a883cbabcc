// velmora-node with discovery in network namespaces: nodes find each other by mDNS alone, by
// the beacon alone and with both; python3-zeroconf sees a node's instance and its goodbye; a
// node without a system bus does not start; and the time to the first sighting as a figure.

#include "e2e_node.hpp"
#include "netns_harness.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::e2e {
namespace {

using nlohmann::json;
constexpr Milliseconds wait_limit = node_wait_limit;
const std::string python = "/usr/bin/python3";
const std::string zeroconf_peer = std::string(VELMORA_SOURCE_DIR) + "/tests/e2e/zeroconf_peer.py";

void expect_lists(Node& viewer, const Node& seen, const std::string& address, const std::string& how)
{
    auto peer = viewer.wait_for_peer(seen.id);
    ASSERT_TRUE(peer) << how << ": " << viewer.process->stderr_text();
    EXPECT_EQ((*peer)["address"], address) << how;
    EXPECT_EQ((*peer)["tcpPort"], seen.tcp_port) << how;
    EXPECT_EQ((*peer)["udpPort"], seen.udp_port) << how;
    // Contact is not checked here: the presence loop may already have probed the sighting.
}

TEST(NodeDiscoveryE2e, TwoNodesFindEachOtherByMdnsAlone)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(90) }));
    // Each beacon sends to and listens on its own port, so neither hears the other's.
    START_NODE(first, lan, 0, "a", { "--beacon-port", "42874" });
    START_NODE(second, lan, 1, "a", { "--beacon-port", "42875" });
    expect_lists(first, second, lan.node(1).address, "by mDNS");
    expect_lists(second, first, lan.node(0).address, "by mDNS");
    EXPECT_NE(first.process->stderr_text().find("discovered "), std::string::npos);
    EXPECT_EQ(first.process->stderr_text().find("LAN beacon found"), std::string::npos);

    auto snapshot = first.snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ((*snapshot)["runtime"]["discoveryActive"], true);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

TEST(NodeDiscoveryE2e, TwoNodesFindEachOtherByTheBeaconWhileAvahiIsAway)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(90) }));
    ASSERT_TRUE(lan.stop_avahi(0));
    ASSERT_TRUE(lan.stop_avahi(1));
    // The client waits for the system's daemon, so the node starts without one.
    START_NODE(first, lan, 0, "b");
    START_NODE(second, lan, 1, "b");
    expect_lists(first, second, lan.node(1).address, "by beacon");
    expect_lists(second, first, lan.node(0).address, "by beacon");

    auto snapshot = first.snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ((*snapshot)["runtime"]["discoveryActive"], true);
    std::string last_error = (*snapshot)["runtime"].value("lastError", "");
    EXPECT_TRUE(last_error.starts_with("Local discovery advertisement failed: ")) << last_error;
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

// The system's daemon comes up after the node: the advertisement that failed is made once it is
// there, and its failure's notice leaves the snapshot.
TEST(NodeDiscoveryE2e, TheAdvertisementNoticeGoesOnceAvahiComesUp)
{
    MAKE_LAN((LanOptions { .nodes = 1, .with_avahi = true, .run_limit = Seconds(60) }));
    ASSERT_TRUE(lan.stop_avahi(0));
    START_NODE(node, lan, 0, "late-avahi");
    const std::string notice = "Local discovery advertisement failed: ";
    auto last_error = [&] {
        auto snapshot = node.snapshot();
        if (!snapshot) return std::string("no snapshot");
        const json& text = (*snapshot)["runtime"]["lastError"];
        return text.is_string() ? text.get<std::string>() : std::string();
    };
    auto eventually = [&](const std::function<bool(const std::string&)>& wanted) {
        const auto deadline = Clock::now() + wait_limit;
        for (;;) {
            const std::string now = last_error();
            if (wanted(now)) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(Milliseconds(100));
        }
    };
    EXPECT_TRUE(eventually([&](const std::string& text) { return text.starts_with(notice); }))
        << last_error();
    ASSERT_TRUE(lan.start_avahi(0));
    EXPECT_TRUE(eventually([&](const std::string& text) { return !text.starts_with(notice); }))
        << last_error() << node.process->stderr_text();
    EXPECT_EQ(node.stop(), 0);
}

TEST(NodeDiscoveryE2e, ThreeNodesFindEachOther)
{
    MAKE_LAN((LanOptions { .nodes = 3, .with_avahi = true, .run_limit = Seconds(120) }));
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < 3; ++i) {
        auto node = start_node(lan, i, "c");
        ASSERT_TRUE(node) << node.error();
        nodes.push_back(std::move(*node));
    }
    for (std::size_t viewer = 0; viewer < 3; ++viewer)
        for (std::size_t seen = 0; seen < 3; ++seen)
            if (viewer != seen)
                expect_lists(nodes[viewer], nodes[seen], lan.node(seen).address,
                    "node " + std::to_string(viewer) + " sees node " + std::to_string(seen));
    for (Node& node : nodes) {
        auto answer = node.ask("node_lan_peers");
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["ok"].size(), 2u) << "never itself";
        EXPECT_EQ(node.stop(), 0);
    }
}

TEST(NodeDiscoveryE2e, HeartbeatsProveContactAndMeasureLatencyOfANearbyNode)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(120) }));
    START_NODE(first, lan, 0, "h");
    START_NODE(second, lan, 1, "h");
    ASSERT_TRUE(first.wait_for_peer(second.id)) << first.process->stderr_text();
    // The presence loop probes every nearby computer at least every 4 s.
    std::optional<json> measured;
    const auto deadline = Clock::now() + Seconds(20);
    while (Clock::now() < deadline) {
        measured = first.lan_peer(second.id);
        if (measured && !(*measured)["latencyMs"].is_null()) break;
        std::this_thread::sleep_for(Milliseconds(50));
    }
    ASSERT_TRUE(measured);
    EXPECT_FALSE((*measured)["latencyMs"].is_null()) << first.process->stderr_text();
    EXPECT_EQ((*measured)["contact"], true);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

TEST(NodeDiscoveryE2e, ZeroconfResolvesTheNodeAndSeesItsGoodbye)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(90) }));
    auto browser = lan.spawn(1, { python, zeroconf_peer, "browse", lan.node(1).address });
    ASSERT_TRUE(browser) << browser.error();
    ASSERT_TRUE((*browser)->read_until("browsing", wait_limit));

    START_NODE(node, lan, 0, "d");
    std::optional<json> added;
    auto deadline = Clock::now() + wait_limit;
    while (!added && Clock::now() < deadline) {
        auto line = (*browser)->read_line(Milliseconds(1000));
        if (!line) continue;
        json value = json::parse(*line, nullptr, false);
        if (value.value("event", "") == "added" && value["txt"].value("id", "") == node.id) added = value;
    }
    ASSERT_TRUE(added) << (*browser)->stderr_text() << node.process->stderr_text();
    std::string name = (*added)["name"];
    EXPECT_TRUE(name.ends_with(" (" + node.id.substr(0, 8) + ")._velmora._tcp.local.")) << name;
    EXPECT_EQ((*added)["port"], node.tcp_port);
    EXPECT_EQ((*added)["txt"]["udp"], std::to_string(node.udp_port));
    EXPECT_EQ((*added)["txt"]["paused"], "0");
    json addresses = (*added)["addresses"];
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), lan.node(0).address), addresses.end())
        << addresses;

    // Ending the node stops discovery: the instance is withdrawn with goodbyes.
    EXPECT_EQ(node.stop(), 0);
    auto removed = (*browser)->read_until("\"removed\"", wait_limit);
    ASSERT_TRUE(removed) << (*browser)->stderr_text();
    EXPECT_NE(removed->find(name), std::string::npos) << *removed;
}

TEST(NodeDiscoveryE2e, ANodeWithoutASystemBusDoesNotStart)
{
    MAKE_LAN((LanOptions { .nodes = 1, .with_avahi = false, .run_limit = Seconds(30) }));
    // A bus address that leads nowhere: the machine's own bus is never tried.
    auto process = lan.spawn(0, { VELMORA_NODE_PROGRAM, "--discovery" },
        { { "VELMORA_DATA_DIR", lan.node(0).directory + "/data" },
            { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + lan.node(0).directory + "/no-bus" } });
    ASSERT_TRUE(process) << process.error();
    EXPECT_EQ((*process)->wait_exit(wait_limit), 1);
    EXPECT_NE((*process)->stderr_text().find("could not start local discovery"), std::string::npos)
        << (*process)->stderr_text();
}

// A figure, not an assertion: how long after the second node is ready both list each other.
// Ten starts of two nodes take a minute, and the tests above already see that nodes find each
// other, so it runs only when VELMORA_MEASURE_DISCOVERY is set.
TEST(NodeDiscoveryE2e, FigureTimeToFirstSighting)
{
    if (std::getenv("VELMORA_MEASURE_DISCOVERY") == nullptr)
        GTEST_SKIP() << "set VELMORA_MEASURE_DISCOVERY to measure";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(240) }));
    constexpr int runs = 10;
    std::vector<double> millis;
    for (int run = 0; run < runs; ++run) {
        START_NODE(first, lan, 0, "f" + std::to_string(run));
        START_NODE(second, lan, 1, "f" + std::to_string(run));
        ASSERT_TRUE(first.wait_for_peer(second.id)) << first.process->stderr_text();
        ASSERT_TRUE(second.wait_for_peer(first.id)) << second.process->stderr_text();
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - second.ready_at).count());
        EXPECT_EQ(first.stop(), 0);
        EXPECT_EQ(second.stop(), 0);
    }
    std::sort(millis.begin(), millis.end());
    double median = (millis[runs / 2 - 1] + millis[runs / 2]) / 2;
    std::printf("[ FIGURE ] time from start to first LAN sighting between two nodes: median %.1f ms "
                "over %d runs (min %.1f, max %.1f)\n",
        median, runs, millis.front(), millis.back());
    RecordProperty("first_sighting_median_ms", std::to_string(median));
}

} // namespace
} // namespace velmora::e2e
