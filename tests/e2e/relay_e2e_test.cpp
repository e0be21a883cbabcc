// Two members that meet only through the Internet relay: the test relay runs in a namespace of
// its own, each node in one whose subnet has no route to the other's, so the relay is their only
// path. The group is formed first on a shared LAN (discovery and a join), then the nodes are
// moved apart and started again with the relay named. Interface changes inside the nodes'
// namespaces drive the network watcher; the relay is restarted on its port. The relay also
// plays a dishonest one, opening a stream into a member's session with a key of no member.

#include "e2e_node.hpp"
#include "netns_harness.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace velmora::e2e {
namespace {

using nlohmann::json;
constexpr Milliseconds answer_limit { 15000 };
constexpr Milliseconds state_limit { 45000 };
const std::string python = "/usr/bin/python3";
// The relay's address (on its loopback), reached from each node's subnet by a host route.
const std::string relay_address = "10.213.50.1";
constexpr int relay_port = 47443;

// Online through the relay as this node's snapshot shows `peer`.
bool sees_through_relay(Node& node, const std::string& peer, Milliseconds limit = state_limit)
{
    return node.wait_for(
        "get_snapshot",
        [&](const json& snapshot) {
            const json& runtime = snapshot["runtime"];
            const json& online = runtime["connectedPeerIds"];
            return runtime["relayStatus"] == "connected"
                && std::find(online.begin(), online.end(), peer) != online.end()
                && runtime["peerConnectionPaths"].value(peer, "") == "relay";
        },
        limit);
}

// A member node with its data in "data" of the node's directory; its waits for a state are
// bounded by state_limit.
std::expected<Node, std::string> start_member(NamespaceLan& lan, std::size_t index,
    std::vector<std::string> extra, std::map<std::string, std::string> environment)
{
    std::vector<std::string> argv { VELMORA_NODE_PROGRAM };
    argv.insert(argv.end(), extra.begin(), extra.end());
    environment.emplace("VELMORA_DATA_DIR", lan.node(index).directory + "/data");
    environment.emplace("NO_COLOR", "1");
    environment.emplace("SPDLOG_LEVEL", "velmora_lib=debug");
    auto process = lan.spawn(index, argv, environment);
    if (!process) return std::unexpected(process.error());
    Node node(std::move(*process), state_limit);
    if (!node.read_ready()) return std::unexpected("no ready line: " + node.process->stderr_text());
    return node;
}

std::expected<void, std::string> run_all(
    NamespaceLan& lan, std::size_t index, const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        std::vector<std::string> argv { "sh", "-c", line };
        if (auto done = lan.run_in(index, argv); !done) return std::unexpected(line + ": " + done.error());
    }
    return {};
}

// The relay in node 2, on its fixed port, with certificates kept in the run's directory.
std::expected<std::unique_ptr<NodeProcess>, std::string> start_relay(NamespaceLan& lan, json& ports)
{
    auto relay = lan.spawn(2,
        { python, VELMORA_TEST_RELAY_SCRIPT, "--constants", VELMORA_RELAY_CONSTANTS, "--tls-dir",
            lan.node(2).directory, "--host", relay_address, "--wss-port", std::to_string(relay_port) });
    if (!relay) return std::unexpected(relay.error());
    auto line = (*relay)->read_line(answer_limit);
    if (!line) return std::unexpected("the test relay did not start: " + (*relay)->stderr_text());
    ports = json::parse(*line, nullptr, false);
    return relay;
}

// One command on the relay's standard input and its answer line.
json relay_command(NodeProcess& relay, const json& command)
{
    if (!relay.write_line(command.dump())) return nullptr;
    auto line = relay.read_line(answer_limit);
    return line ? json::parse(*line, nullptr, false) : json();
}

struct Latency {
    double median_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
};

// Send-to-arrival times of the events in `sent` ([[sequence, us], ...]) found in `received`;
// `missing` counts those that never arrived, `duplicates` those that arrived more than once.
Latency latency_of(const json& sent, const json& received, std::size_t& missing, std::size_t& duplicates)
{
    std::map<std::uint64_t, std::vector<std::int64_t>> arrivals;
    for (const auto& item : received)
        arrivals[item[0].get<std::uint64_t>()].push_back(item[1].get<std::int64_t>());
    std::vector<double> delays;
    missing = duplicates = 0;
    for (const auto& item : sent) {
        auto found = arrivals.find(item[0].get<std::uint64_t>());
        if (found == arrivals.end()) {
            ++missing;
            continue;
        }
        if (found->second.size() > 1) ++duplicates;
        delays.push_back((found->second.front() - item[1].get<std::int64_t>()) / 1000.0);
    }
    if (delays.empty()) return {};
    std::sort(delays.begin(), delays.end());
    auto at = [&](double fraction) {
        return delays[std::min(delays.size() - 1, static_cast<std::size_t>(fraction * delays.size()))];
    };
    return { at(0.5), at(0.99), delays.back() };
}

bool tools_present()
{
    return run_command({ python, "-c", "import websockets, dissononce, cryptography" }).has_value();
}

// Members 0 and 1, a group formed on the shared LAN with the Internet fallback allowed, then
// moved apart: each node in a subnet of its own with a host route to the relay (in node 2) only.
std::expected<void, std::string> form_group_then_part(NamespaceLan& lan)
{
    {
        auto first = start_member(lan, 0, { "--discovery", "--beacon-port", "42876" }, {});
        if (!first) return std::unexpected(first.error());
        auto second = start_member(lan, 1, { "--discovery", "--beacon-port", "42877" }, {});
        if (!second) return std::unexpected(second.error());
        const std::string second_id = second->id;
        if (!first->wait_for("node_lan_peers", [&](const json& peers) {
                return std::any_of(
                    peers.begin(), peers.end(), [&](const json& peer) { return peer["id"] == second_id; });
            }))
            return std::unexpected("the second node was never seen: " + first->process->stderr_text());
        // The request may be answered only with the decision.
        first->send("request_join", { { "peerId", second_id } });
        std::string request_id;
        if (!second->wait_for("get_snapshot", [&](const json& snapshot) {
                if (snapshot["pendingRequests"].empty()) return false;
                request_id = snapshot["pendingRequests"][0]["id"];
                return true;
            }))
            return std::unexpected("no join request arrived");
        if (!second->ask_ok("respond_to_join", { { "requestId", request_id }, { "approved", true } }))
            return std::unexpected("respond_to_join failed");
        if (!first->wait_for("get_snapshot", [](const json& snapshot) {
                return snapshot["group"].is_object() && snapshot["group"]["members"].size() == 2;
            }))
            return std::unexpected("the group did not form: " + first->process->stderr_text());
        json patch = { { "internetFallbackEnabled", true } };
        if (!first->ask_ok("update_group_settings", { { "patch", patch } }))
            return std::unexpected("update_group_settings failed");
        if (!second->wait_for("get_snapshot",
                [](const json& snapshot) { return snapshot["settings"]["internetFallbackEnabled"] == true; }))
            return std::unexpected("the fallback setting did not arrive: " + second->process->stderr_text());
        if (first->stop() != 0 || second->stop() != 0) return std::unexpected("a node did not stop cleanly");
    }

    if (auto done = run_all(lan, 2,
            { "ip addr add 10.213.40.254/24 dev eth0", "ip addr add 10.213.41.254/24 dev eth0",
                "ip addr add " + relay_address + "/32 dev lo", "sysctl -qw net.ipv4.ip_forward=0" });
        !done)
        return done;
    for (std::size_t index : { 0u, 1u }) {
        const std::string subnet = "10.213." + std::to_string(40 + index);
        if (auto done = run_all(lan, index,
                { "sysctl -qw net.ipv4.conf.eth0.promote_secondaries=1", "ip -4 addr flush dev eth0",
                    "ip addr add " + subnet + ".1/24 dev eth0",
                    "ip route add " + relay_address + "/32 via " + subnet + ".254" });
            !done)
            return done;
    }
    // No route from one node to the other: only the relay joins them.
    if (lan.run_in(0, { "ip", "route", "get", "10.213.41.1" }))
        return std::unexpected("the nodes still meet");
    return {};
}

// The relay, and both members started with it named and seeing each other through it.
struct RelayedPair {
    std::unique_ptr<NodeProcess> relay;
    json ports;
    std::optional<Node> first;
    std::optional<Node> second;
    std::map<std::string, std::string> environment;
};

std::expected<RelayedPair, std::string> start_relayed_pair(NamespaceLan& lan)
{
    RelayedPair pair;
    auto relay = start_relay(lan, pair.ports);
    if (!relay) return std::unexpected(relay.error());
    pair.relay = std::move(*relay);
    if (!pair.ports.contains("ca_file")) return std::unexpected("relay ports: " + pair.ports.dump());
    pair.environment = { { "VELMORA_RELAY_URL",
                             "wss://" + relay_address + ":" + std::to_string(relay_port) + "/v2/connect" },
        { "SSL_CERT_FILE", pair.ports["ca_file"].get<std::string>() } };
    auto first = start_member(lan, 0, {}, pair.environment);
    if (!first) return std::unexpected(first.error());
    pair.first.emplace(std::move(*first));
    auto second = start_member(lan, 1, {}, pair.environment);
    if (!second) return std::unexpected(second.error());
    pair.second.emplace(std::move(*second));
    if (!sees_through_relay(*pair.first, pair.second->id))
        return std::unexpected("first: " + pair.first->process->stderr_text());
    if (!sees_through_relay(*pair.second, pair.first->id))
        return std::unexpected("second: " + pair.second->process->stderr_text());
    return pair;
}

TEST(RelayE2e, MembersWithoutALanRouteMeetThroughTheRelay)
{
    if (!tools_present())
        GTEST_SKIP() << "/usr/bin/python3 with websockets, dissononce and cryptography is needed";
    auto made = NamespaceLan::create({ .nodes = 3, .with_avahi = true, .run_limit = Seconds(300) });
    if (!made) GTEST_SKIP() << made.error();
    NamespaceLan& lan = **made;
    auto parted = form_group_then_part(lan);
    ASSERT_TRUE(parted) << parted.error();

    const auto started_at = Clock::now();
    auto pair = start_relayed_pair(lan);
    ASSERT_TRUE(pair) << pair.error();
    auto& relay = pair->relay;
    Node* first = &*pair->first;
    Node* second = &*pair->second;
    const auto online_ms = std::chrono::duration_cast<Milliseconds>(Clock::now() - started_at).count();
    RecordProperty("both_online_through_relay_ms", std::to_string(online_ms));
    std::printf("figure: both members online through the relay %lld ms after their start\n",
        static_cast<long long>(online_ms));

    const std::string ended = "encrypted relay connection ended";

    // A copy on one reaches the other's clipboard through the relay.
    ASSERT_TRUE(first->ask_ok("node_copy_text", { { "text", "copied across the relay" } }));
    EXPECT_TRUE(second->wait_for("node_clipboard_text", [](const json& text) {
        return text == "copied across the relay";
    })) << second->process->stderr_text();

    // The relay opens a stream into the first node's session as if the second had opened it,
    // and starts a secure link on it with a key of no member. The first node answers the
    // handshake, refuses the link with one debug line and closes that stream; the session and
    // the links on it go on.
    const std::string refused
        = "relay peer connection ended: relay peer identity is not a trusted group member";
    const std::size_t ends_before_intrusion = log_count(*first, ended);
    const std::size_t closes_before_intrusion = log_count(*first, "encrypted relay session closed");
    ASSERT_TRUE(relay_command(*relay, { { "cmd", "intrude" }, { "device_id", first->id } }).contains("ok"));
    EXPECT_TRUE(wait_for_log(*first, refused, 1, state_limit)) << first->process->stderr_text();
    json replies;
    const auto replies_until = Clock::now() + answer_limit;
    for (;;) {
        json answer = relay_command(*relay, { { "cmd", "intrusions" } });
        ASSERT_TRUE(answer.contains("intrusions")) << answer.dump();
        replies = answer["intrusions"][0]["replies"];
        if (std::find(replies.begin(), replies.end(), 3) != replies.end() || Clock::now() >= replies_until)
            break;
        std::this_thread::sleep_for(Milliseconds(50));
    }
    // Data (the handshake's answer), then Close.
    EXPECT_EQ(replies, json({ 2, 3 }));

    // A stream of real-time events from the first to the second, on a link through the relay,
    // at a pointer's pace.
    constexpr int event_count = 1000;
    json burst = first
                     ->ask("node_send_realtime",
                         { { "peerId", second->id }, { "count", event_count }, { "intervalUs", 3000 } })
                     .value_or(json());
    ASSERT_TRUE(burst.contains("ok")) << burst.dump();
    const json sent = burst["ok"]["sent"];
    EXPECT_EQ(burst["ok"]["errors"], json::array()) << burst.dump();
    ASSERT_EQ(sent.size(), std::size_t(event_count));
    json received;
    EXPECT_TRUE(second->wait_for("node_realtime_received",
        [&](const json& list) {
            received = list;
            return list.size() >= sent.size();
        }))
        << received.size() << " arrived\n"
        << second->process->stderr_text();
    std::size_t missing = 0, duplicates = 0;
    const Latency latency = latency_of(sent, received, missing, duplicates);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(duplicates, 0u);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end(),
        [](const json& a, const json& b) { return a[0].get<std::uint64_t>() < b[0].get<std::uint64_t>(); }));
    RecordProperty("realtime_over_relay_median_ms", std::to_string(latency.median_ms));
    RecordProperty("realtime_over_relay_p99_ms", std::to_string(latency.p99_ms));
    std::printf("figure: %d real-time events over the relay, send to arrival: median %.3f ms, p99 %.3f ms, "
                "max %.3f ms\n",
        event_count, latency.median_ms, latency.p99_ms, latency.max_ms);
    EXPECT_EQ(log_count(*first, refused), 1u);
    EXPECT_EQ(log_count(*first, ended), ends_before_intrusion);
    EXPECT_EQ(log_count(*first, "encrypted relay session closed"), closes_before_intrusion);

    // Address changes in the first node's namespace. Nothing of them but a removal of the
    // relay connection's own address may end its session.
    const std::string changed = "network interfaces changed; refreshing network paths";
    const std::size_t ends_before = log_count(*first, ended);
    struct Change {
        std::string command;
        bool lost;
    };
    const Change changes[] = {
        { "ip addr add 10.213.40.2/24 dev eth0", false },
        { "ip addr add fd00:40::1/64 dev eth0 nodad", false },
        { "ip addr del fd00:40::1/64 dev eth0", false },
        { "ip addr add 169.254.40.1/16 dev eth0", false },
        { "ip addr del 169.254.40.1/16 dev eth0", false },
    };
    std::size_t seen = log_count(*first, changed);
    for (const auto& change : changes) {
        ASSERT_TRUE(run_all(lan, 0, { change.command }));
        ASSERT_TRUE(wait_for_log(*first, changed, ++seen, state_limit)) << change.command;
        EXPECT_EQ(log_count(*first, "network addresses changed (lost: true)"), 0u) << change.command;
    }
    // The session answered the liveness pings: a copy still crosses, and none of it ended.
    ASSERT_TRUE(first->ask_ok("node_copy_text", { { "text", "after the changes" } }));
    EXPECT_TRUE(second->wait_for(
        "node_clipboard_text", [](const json& text) { return text == "after the changes"; }));
    EXPECT_EQ(log_count(*first, ended), ends_before);

    // The address the relay connection runs from goes: the session ends and the node signs in
    // again at once from the address it still has. The relay still holds the old connection,
    // whose address vanished without a close, and lets the new sign-in replace it.
    ASSERT_TRUE(
        relay_command(*relay, { { "cmd", "set" }, { "config", { { "duplicate", "old" } } } }).contains("ok"));
    auto sign_ins_of = [&](const std::string& device_id) {
        json events = relay_command(*relay, { { "cmd", "events" } })["events"];
        return std::count_if(events.begin(), events.end(), [&](const json& event) {
            return event["kind"] == "authenticated" && event["device_id"] == device_id;
        });
    };
    const auto sign_ins_before = sign_ins_of(first->id);
    ASSERT_TRUE(run_all(lan, 0,
        { "ip addr del 10.213.40.1/24 dev eth0",
            "ip route replace " + relay_address + "/32 via 10.213.40.254 src 10.213.40.2" }));
    EXPECT_TRUE(wait_for_log(*first, "network addresses changed (lost: true)", 1, state_limit));
    EXPECT_TRUE(wait_for_log(
        *first, ended + ": the network address of the relay connection went away", 1, state_limit))
        << first->process->stderr_text();
    const auto signed_in_until = Clock::now() + state_limit;
    while (sign_ins_of(first->id) == sign_ins_before && Clock::now() < signed_in_until)
        std::this_thread::sleep_for(Milliseconds(100));
    EXPECT_GT(sign_ins_of(first->id), sign_ins_before) << first->process->stderr_text();
    EXPECT_TRUE(sees_through_relay(*first, second->id)) << first->process->stderr_text();

    // A relay restart: both reconnect on their own and see each other again.
    relay->kill();
    relay.reset();
    json restarted_ports;
    auto restarted = start_relay(lan, restarted_ports);
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_TRUE(sees_through_relay(*first, second->id, Milliseconds(90000))) << first->process->stderr_text();
    EXPECT_TRUE(sees_through_relay(*second, first->id, Milliseconds(90000)))
        << second->process->stderr_text();
    ASSERT_TRUE(second->ask_ok("node_copy_text", { { "text", "after the restart" } }));
    EXPECT_TRUE(
        first->wait_for("node_clipboard_text", [](const json& text) { return text == "after the restart"; }));

    EXPECT_EQ(first->stop(), 0) << first->process->stderr_text();
    EXPECT_EQ(second->stop(), 0) << second->process->stderr_text();
}

// Polls the relay's answer to `command` until `wanted` holds or the limit passes; the last answer.
json relay_until(NodeProcess& relay, const json& command, const std::function<bool(const json&)>& wanted,
    Milliseconds limit = state_limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        json answer = relay_command(relay, command);
        if (wanted(answer) || Clock::now() >= deadline) return answer;
        std::this_thread::sleep_for(Milliseconds(100));
    }
}

// A hostile relay: after sign-in it announces thousands of sessions of computers outside the
// group, then the member again; later it sends frames for streams nobody opened inside the
// member's session. The member's session is asked for ahead of the refusals, the refusals and
// the Close replies stay bounded, and the session carries the clipboard both ways after each.
TEST(RelayE2e, AFloodOfStrangersSessionsAndStrayFramesLeavesTheMembersSessionServed)
{
    if (!tools_present())
        GTEST_SKIP() << "/usr/bin/python3 with websockets, dissononce and cryptography is needed";
    auto made = NamespaceLan::create({ .nodes = 3, .with_avahi = true, .run_limit = Seconds(300) });
    if (!made) GTEST_SKIP() << made.error();
    NamespaceLan& lan = **made;
    auto parted = form_group_then_part(lan);
    ASSERT_TRUE(parted) << parted.error();
    auto pair = start_relayed_pair(lan);
    ASSERT_TRUE(pair) << pair.error();
    NodeProcess& relay = *pair->relay;
    Node& first = *pair->first;
    Node& second = *pair->second;
    auto copy_crosses = [](Node& from, Node& to, const std::string& text) {
        return from.ask_ok("node_copy_text", { { "text", text } })
            && to.wait_for("node_clipboard_text", [&](const json& seen) { return seen == text; });
    };
    ASSERT_TRUE(copy_crosses(first, second, "before the flood")) << second.process->stderr_text();

    constexpr int strangers = 5000;
    json flood = relay_command(
        relay, { { "cmd", "flood_strangers" }, { "device_id", first.id }, { "count", strangers } });
    ASSERT_TRUE(flood.contains("ok")) << flood.dump();
    ASSERT_EQ(flood["members"], 1) << flood.dump();
    json result = relay_until(relay, { { "cmd", "flood_result" } },
        [](const json& answer) { return !answer.value("first_frame_after_ms", json()).is_null(); });
    ASSERT_FALSE(result.value("open_after_ms", json()).is_null())
        << result.dump() << first.process->stderr_text();
    ASSERT_FALSE(result.value("first_frame_after_ms", json()).is_null()) << result.dump();
    EXPECT_TRUE(sees_through_relay(first, second.id)) << first.process->stderr_text();
    EXPECT_TRUE(copy_crosses(first, second, "after the flood")) << second.process->stderr_text();
    // The refusals still waiting went out at the control pace, after the member's open.
    json settled = result;
    for (int quiet = 0; quiet < 20; ++quiet) {
        std::this_thread::sleep_for(Milliseconds(500));
        json now = relay_command(relay, { { "cmd", "flood_result" } });
        if (now == settled) break;
        settled = now;
    }
    const int refused = settled["refused"].get<int>();
    std::printf(
        "figure: %d sessions of strangers announced in %.2f s; the member's session asked for %.1f ms "
        "after its peer_online and in use %.1f ms after it; %d strangers refused, %d session opens\n",
        strangers, flood["flood_seconds"].get<double>(), settled["open_after_ms"].get<double>(),
        settled["first_frame_after_ms"].get<double>(), refused, settled["opens"].get<int>());
    RecordProperty("member_open_after_flood_ms", settled["open_after_ms"].dump());
    // One refusal per stranger at most while 64 wait; most of the flood was dropped and counted.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, strangers / 4);
    EXPECT_GE(log_count(first, "dropped 2048 refusals of relay sessions for computers outside the group"), 1u)
        << first.process->stderr_text().substr(0, 4000);
    EXPECT_EQ(settled["opens"], 1) << settled.dump();

    constexpr int strays = 1000;
    json sent
        = relay_command(relay, { { "cmd", "stray_frames" }, { "device_id", first.id }, { "count", strays } });
    ASSERT_TRUE(sent.contains("ok")) << sent.dump();
    // Replies come while the frames arrive; once they stop changing, all are in.
    json replies = relay_command(relay, { { "cmd", "stray_result" } });
    for (int quiet = 0; quiet < 20; ++quiet) {
        std::this_thread::sleep_for(Milliseconds(500));
        json now = relay_command(relay, { { "cmd", "stray_result" } });
        if (now == replies) break;
        replies = now;
    }
    const int closes = replies["closes"].get<int>();
    const double last_reply
        = replies["last_reply_seconds"].is_null() ? 0 : replies["last_reply_seconds"].get<double>();
    std::printf("figure: %d Data and %d Window frames for unknown streams sent in %.2f s; %d Close replies, "
                "the last %.2f s after the first frame\n",
        strays, strays, sent["seconds"].get<double>(), closes, last_reply);
    RecordProperty("close_replies_to_stray_frames", std::to_string(closes));
    EXPECT_EQ(replies["other"], 0) << replies.dump();
    EXPECT_GT(closes, 0);
    // A burst of 32, then 32 a second while the frames kept coming (one second of slack).
    EXPECT_LE(closes, 32 + static_cast<int>(32 * (last_reply + 1))) << replies.dump();
    EXPECT_TRUE(copy_crosses(second, first, "after the stray frames")) << first.process->stderr_text();

    json counters = relay_command(relay, { { "cmd", "counters" } });
    for (const json& connection : counters["connections"])
        if (connection["device_id"] == first.id)
            std::printf(
                "figure: the flooded node's controls ran %.1f ahead of 30/s at most; frames %.1f ahead "
                "of %.0f/s\n",
                connection["controls_excess"].get<double>(), connection["frames_excess"].get<double>(),
                connection["frame_rate"].get<double>());
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

} // namespace
} // namespace velmora::e2e
