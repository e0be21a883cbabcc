// Discovery across network namespaces: our advertisement and browse against python3-zeroconf,
// an Avahi daemon that comes late or restarts, and beacons between two namespaces.

#include "netns_harness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::e2e {
namespace {

using nlohmann::json;
constexpr Milliseconds wait_limit { 15000 };
const std::string python = "/usr/bin/python3";
const std::string zeroconf_peer = std::string(VELMORA_SOURCE_DIR) + "/tests/e2e/zeroconf_peer.py";

std::unique_ptr<NodeProcess> must(std::expected<std::unique_ptr<NodeProcess>, std::string> process)
{
    EXPECT_TRUE(process.has_value()) << (process ? "" : process.error());
    return process ? std::move(*process) : nullptr;
}

// The next JSON line whose "event" is `event` and that passes `filter`.
std::optional<json> next_event(
    NodeProcess& process, std::string_view event,
    const std::function<bool(const json&)>& filter = [](const json&) { return true; },
    Milliseconds limit = wait_limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::optional<std::string> line = process.read_line(left);
        if (!line) return std::nullopt;
        json value = json::parse(*line, nullptr, false);
        if (value.is_object() && value.value("event", "") == event && filter(value)) return value;
    }
}

std::unique_ptr<NodeProcess> discovery_peer(
    NamespaceLan& lan, std::size_t node, std::vector<std::string> extra = {})
{
    std::vector<std::string> argv { VELMORA_E2E_DISCOVERY_PEER };
    argv.insert(argv.end(), extra.begin(), extra.end());
    return must(lan.spawn(node, argv));
}

json identity_of(NodeProcess& peer)
{
    peer.write_line("identity");
    auto identity = next_event(peer, "identity");
    EXPECT_TRUE(identity);
    return identity.value_or(json::object());
}

#define MAKE_LAN(options)                                                                                    \
    auto made = NamespaceLan::create(options);                                                               \
    if (!made) GTEST_SKIP() << made.error();                                                                 \
    NamespaceLan& lan = **made

TEST(DiscoveryE2e, ZeroconfResolvesOurInstanceAndSeesTheGoodbye)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(90) }));
    auto browser = must(lan.spawn(1, { python, zeroconf_peer, "browse", lan.node(1).address }));
    ASSERT_TRUE(next_event(*browser, "browsing"));

    auto peer = discovery_peer(lan, 0, { "--tcp-port", "4100", "--udp-port", "42874" });
    peer->write_line("name Office Desk");
    peer->write_line("group g-1 2 Desk Group");
    json identity = identity_of(*peer);
    peer->write_line("daemon");
    ASSERT_TRUE(next_event(*peer, "daemon"));
    peer->write_line("advertise");
    ASSERT_TRUE(next_event(*peer, "advertised"));

    std::string id = identity["id"];
    std::string instance = "Office Desk (" + id.substr(0, 8) + ")._velmora._tcp.local.";
    auto added = next_event(*browser, "added", [&](const json& e) { return e["name"] == instance; });
    ASSERT_TRUE(added) << browser->stderr_text() << peer->stderr_text();
    EXPECT_EQ((*added)["port"], 4100);
    EXPECT_EQ((*added)["server"], "Office-Desk-" + id.substr(0, 6) + ".local.");
    // The node's IPv6 link-local address is advertised too.
    json addresses = (*added)["addresses"];
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), lan.node(0).address), addresses.end())
        << addresses;
    json txt = (*added)["txt"];
    EXPECT_EQ(txt["v"], "1");
    EXPECT_EQ(txt["id"], id);
    EXPECT_EQ(txt["name"], "Office Desk");
    EXPECT_EQ(txt["platform"], "linux");
    EXPECT_EQ(txt["pk"], identity["publicKey"]);
    EXPECT_EQ(txt["udp"], "42874");
    EXPECT_EQ(txt["group_id"], "g-1");
    EXPECT_EQ(txt["group_name"], "Desk Group");
    EXPECT_EQ(txt["group_count"], "2");
    EXPECT_EQ(txt["paused"], "0");

    // A rename withdraws the old instance.
    peer->write_line("name Studio");
    peer->write_line("advertise");
    ASSERT_TRUE(next_event(*browser, "removed", [&](const json& e) { return e["name"] == instance; }))
        << browser->stderr_text();
    std::string renamed = "Studio (" + id.substr(0, 8) + ")._velmora._tcp.local.";
    ASSERT_TRUE(next_event(*browser, "added", [&](const json& e) { return e["name"] == renamed; }));

    // Stopping discovery unregisters: zeroconf sees the goodbye as a removal.
    peer->write_line("stop");
    ASSERT_TRUE(next_event(*peer, "stopped"));
    ASSERT_TRUE(next_event(*browser, "removed", [&](const json& e) { return e["name"] == renamed; }))
        << browser->stderr_text();
}

TEST(DiscoveryE2e, WeResolveAZeroconfInstanceWithOurTxtKeys)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(90) }));
    json spec = { { "name", "Zero (aabbccdd)" }, { "port", 4321 },
        { "txt",
            { { "v", "1" }, { "id", "aabbccddeeff001122334455" }, { "name", "Zero" },
                { "platform", "windows" }, { "pk", "ZEROKEY" }, { "udp", "+5000" }, { "group_id", "   " },
                { "group_name", "Team" }, { "group_count", "abc" }, { "paused", "true" } } } };
    auto registrar
        = must(lan.spawn(1, { python, zeroconf_peer, "register", lan.node(1).address, spec.dump() }));
    ASSERT_TRUE(next_event(*registrar, "registered")) << registrar->stderr_text();

    auto peer = discovery_peer(lan, 0, { "--renew-ms", "2000" });
    peer->write_line("daemon");
    ASSERT_TRUE(next_event(*peer, "daemon"));
    peer->write_line("browse");
    auto sighting
        = next_event(*peer, "sighting", [](const json& e) { return e["id"] == "aabbccddeeff001122334455"; });
    ASSERT_TRUE(sighting) << peer->stderr_text();
    EXPECT_EQ((*sighting)["via"], "mdns");
    EXPECT_EQ((*sighting)["name"], "Zero");
    EXPECT_EQ((*sighting)["platform"], "windows");
    EXPECT_EQ((*sighting)["publicKey"], "ZEROKEY");
    EXPECT_EQ((*sighting)["address"], lan.node(1).address);
    EXPECT_EQ((*sighting)["tcpPort"], 4321);
    EXPECT_EQ((*sighting)["udpPort"], 5000);
    EXPECT_TRUE((*sighting)["groupId"].is_null());
    EXPECT_EQ((*sighting)["groupName"], "Team");
    EXPECT_EQ((*sighting)["groupMemberCount"], 0);
    EXPECT_EQ((*sighting)["sharingPaused"], true);

    // The renewed browse reports it again.
    ASSERT_TRUE(
        next_event(*peer, "sighting", [](const json& e) { return e["id"] == "aabbccddeeff001122334455"; }));
}

TEST(DiscoveryE2e, AdvertisementWaitsForTheDaemonAndSurvivesItsRestart)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(120) }));
    ASSERT_TRUE(lan.stop_avahi(0));
    auto browser = must(lan.spawn(1, { python, zeroconf_peer, "browse", lan.node(1).address }));
    ASSERT_TRUE(next_event(*browser, "browsing"));

    auto peer = discovery_peer(lan, 0);
    json identity = identity_of(*peer);
    peer->write_line("daemon");
    ASSERT_TRUE(next_event(*peer, "daemon")) << "the handle exists without the system's daemon";
    peer->write_line("advertise");
    auto error = next_event(*peer, "last_error");
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["text"], "Local discovery advertisement failed: the mDNS daemon is not running");

    std::string instance = "Peer (" + std::string(identity["id"]).substr(0, 8) + ")._velmora._tcp.local.";
    auto is_ours = [&](const json& e) { return e["name"] == instance; };
    ASSERT_TRUE(lan.start_avahi(0));
    ASSERT_TRUE(next_event(*browser, "added", is_ours)) << "registered once the daemon appeared\n"
                                                        << peer->stderr_text();

    ASSERT_TRUE(lan.restart_avahi(0));
    ASSERT_TRUE(next_event(*browser, "removed", is_ours)) << "the stopping daemon withdrew it";
    ASSERT_TRUE(next_event(*browser, "added", is_ours)) << "registered again after the restart\n"
                                                        << peer->stderr_text();
}

TEST(DiscoveryE2e, CallsDuringAndAfterTheShutdownMeetAStoppedDaemonNotFreedHandles)
{
    MAKE_LAN((LanOptions { .nodes = 1, .with_avahi = true, .run_limit = Seconds(60) }));
    auto peer = discovery_peer(lan, 0);
    peer->write_line("daemon");
    ASSERT_TRUE(next_event(*peer, "daemon"));
    peer->write_line("busy-stop");
    auto stopped = next_event(*peer, "busy-stopped");
    ASSERT_TRUE(stopped) << peer->stderr_text();
    const json& late = (*stopped)["late"];
    EXPECT_EQ(late["browse"], "the mDNS daemon was shut down");
    EXPECT_EQ(late["register"], "the mDNS daemon was shut down");
    // Nothing is browsed or registered any more, so withdrawing is done already.
    EXPECT_EQ(late["stop_browse"], "ok");
    EXPECT_EQ(late["unregister"], "ok");
    EXPECT_EQ(late["shutdown"], "ok");
    peer->write_line("quit");
    peer->close_input();
    EXPECT_EQ(peer->wait_exit(wait_limit), std::optional<int>(0)) << peer->stderr_text();
}

TEST(DiscoveryE2e, BeaconsCrossBetweenTwoNamespacesAndBadDatagramsAreDropped)
{
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = false, .run_limit = Seconds(60) }));
    std::vector<std::string> fast { "--beacon-interval-ms", "300", "--tcp-port", "4100", "--udp-port",
        "42874" };
    auto first = discovery_peer(lan, 0, fast);
    json first_identity = identity_of(*first);
    first->write_line("beacon");
    ASSERT_TRUE(next_event(*first, "beaconing"));

    // Garbage, an oversized datagram and incomplete beacons at the first node's socket.
    std::string sender = "import socket,time\n"
                         "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                         "for d in [b'{', b'x'*9000, b'{\"version\":2}', b'[1,2,3]']:\n"
                         "    s.sendto(d,('"
        + lan.node(0).address + "',42874))\nprint('sent',flush=True)\n";
    auto garbage = must(lan.spawn(1, { python, "-c", sender }));
    ASSERT_TRUE(garbage->read_until("sent", wait_limit));
    ASSERT_TRUE(garbage->wait_exit(wait_limit));

    auto second = discovery_peer(lan, 1, fast);
    json second_identity = identity_of(*second);
    second->write_line("beacon");

    auto seen_by_first
        = next_event(*first, "sighting", [&](const json& e) { return e["id"] == second_identity["id"]; });
    ASSERT_TRUE(seen_by_first) << "the socket outlived the bad datagrams\n" << first->stderr_text();
    EXPECT_EQ((*seen_by_first)["via"], "beacon");
    EXPECT_EQ((*seen_by_first)["address"], lan.node(1).address);
    EXPECT_EQ((*seen_by_first)["tcpPort"], 4100);
    EXPECT_EQ((*seen_by_first)["udpPort"], 42874);
    EXPECT_TRUE((*seen_by_first)["groupId"].is_null());

    auto seen_by_second
        = next_event(*second, "sighting", [&](const json& e) { return e["id"] == first_identity["id"]; });
    ASSERT_TRUE(seen_by_second) << second->stderr_text();
    EXPECT_EQ((*seen_by_second)["address"], lan.node(0).address);

    first->write_line("quit");
    first->close_input();
    ASSERT_TRUE(first->wait_exit(wait_limit));
    std::string log = first->stderr_text();
    EXPECT_NE(log.find("dropped: larger than 8192 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("not a LAN beacon"), std::string::npos) << log;
}

TEST(NamespaceHarness, TearsDownItsNamespaces)
{
    std::string prefix;
    {
        MAKE_LAN((LanOptions { .nodes = 1, .with_avahi = false, .run_limit = Seconds(30) }));
        prefix = lan.node(0).netns;
        auto listed = run_command({ "ip", "netns", "list" });
        ASSERT_TRUE(listed);
        EXPECT_NE(listed->find(prefix), std::string::npos);
        // A process that would outlive the test is killed with its namespace.
        auto sleeper = must(lan.spawn(0, { "sleep", "600" }));
        ASSERT_TRUE(sleeper);
    }
    auto listed = run_command({ "ip", "netns", "list" });
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->find(prefix), std::string::npos);
}

} // namespace
} // namespace velmora::e2e
