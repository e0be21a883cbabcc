// velmora-node under a 1,024 open-file limit (soft and hard, so it cannot raise it) in a crowded
// LAN: 1,100 forged computers beacon from another namespace and hold every presence probe the
// node opens to them, and twelve loopback hosts each keep a hundred handshaken stranger links
// open. Twelve members, joined by independent Python peers, keep being served on fresh links.
// The descriptors the node holds are sampled throughout; the figures are printed. And one
// recorded first handshake message of a member, replayed a thousand times from one host.

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "e2e_node.hpp"
#include "support/process_figures.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace velmora::e2e {
namespace {

using nlohmann::json;
const std::string python = "/usr/bin/python3";
constexpr int open_file_limit = 1024;
constexpr int forged_computers = 1100;
constexpr int member_count = 12;
constexpr int stranger_hosts = 12;
constexpr int strangers_per_host = 100;
constexpr int beacon_port = 42879;
// The stop includes the leak check at exit, which stops the node's threads and scans its half a
// gigabyte of heap. On a starved machine that scan alone was seen to take seconds while it had a
// few percent of a core (the node held in a tracing stop by the checker's thread); the bound
// only keeps a node that never ends from holding the run.
constexpr Milliseconds stop_limit { 60000 };

long long milliseconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<Milliseconds>(to - from).count();
}

bool tools_present()
{
    return run_command({ python, "-c", "import dissononce, msgpack, cryptography" }).has_value()
        && run_command({ "prlimit", "--version" }).has_value();
}

std::string random_private_key_hex()
{
    std::random_device source;
    std::string hex;
    for (int i = 0; i < 32; ++i)
        hex += fmt::format("{:02x}", source() & 0xff);
    return hex;
}

std::string script(const std::string& relative)
{
    return VELMORA_SOURCE_DIR "/" + relative;
}

// The "RESULT " object a peer prints last; null when it printed none in time.
json result_of(NodeProcess& peer, Milliseconds limit)
{
    auto line = peer.read_until("RESULT ", limit);
    if (!line) return nullptr;
    return json::parse(line->substr(line->find("RESULT ") + 7), nullptr, false);
}

// A requester is a fresh Python process that loads its cryptography first; on a starved machine
// that alone may take longer than the node is given to answer, so it has a bound of its own.
constexpr Milliseconds requester_start_limit { 90000 };

struct JoinedMember {
    std::string private_key;
    // The group the approval brought.
    std::string group_id;
    // From the requester's start to its request sent.
    Milliseconds asked_after {};
};

// One Python peer asks to join and the node approves: its key is a member from then on. The
// first forms the group; the others ask for `group_id`, the group the first approval brought.
// (It was once read from a snapshot asked for first: on a starved node that answer could miss
// its bound, the request then named no group, and the node, holding one, dropped it without a
// notice, as it must.)
std::expected<JoinedMember, std::string> join_python_member(NamespaceLan& lan, Node& node,
    const std::string& node_key_hex, int index, const std::optional<std::string>& group_id = std::nullopt)
{
    const std::string private_key = random_private_key_hex();
    std::vector<std::string> argv { python, script("tests/core/app/join_peer.py"), "--private", private_key,
        "--remote", node_key_hex, "--port", std::to_string(node.tcp_port), "--rename",
        "Crowded desk " + std::to_string(index) };
    if (group_id) argv.insert(argv.end(), { "--group", *group_id });
    const auto started_at = Clock::now();
    auto peer = lan.spawn(0, argv);
    if (!peer) return std::unexpected(peer.error());
    // The node's wait starts once the request is on its way, so a slow requester is told apart
    // from a request the node lost.
    if (!(*peer)->read_until("ASKED ", requester_start_limit))
        return std::unexpected("the requester sent no request: " + (*peer)->stderr_text());
    const auto asked_after = std::chrono::duration_cast<Milliseconds>(Clock::now() - started_at);
    auto request = [](const json& line) { return line.value("title", "") == "Velmora connection request"; };
    if (!node.wait_for_event("notification", static_cast<std::size_t>(index + 1), request))
        return std::unexpected("no connection request: " + (*peer)->stderr_text());
    auto snapshot = node.snapshot();
    if (!snapshot || (*snapshot)["pendingRequests"].size() != 1)
        return std::unexpected("pending requests: " + snapshot.value_or(json()).dump());
    const std::string request_id = (*snapshot)["pendingRequests"][0]["id"];
    auto answered = node.ask("respond_to_join", { { "requestId", request_id }, { "approved", true } });
    if (!answered || !answered->contains("ok"))
        return std::unexpected(
            "respond_to_join failed: " + answered.value_or(json()).dump() + "\n" + (*peer)->stderr_text());
    json result = result_of(**peer, node_wait_limit);
    if (!result.is_object() || result["decision"]["approved"] != true
        || !result["decision"]["group_id"].is_string())
        return std::unexpected("the member was not approved: " + (*peer)->stderr_text());
    return JoinedMember { private_key, result["decision"]["group_id"].get<std::string>(), asked_after };
}

// Samples a process's descriptor count on a thread of its own and keeps the largest.
class DescriptorSampler {
public:
    explicit DescriptorSampler(int pid)
        : m_thread([this, pid] {
            while (!m_stop.load()) {
                const std::size_t now = velmora::testing::open_descriptors_of(pid);
                m_peak = std::max(m_peak.load(), now);
                std::this_thread::sleep_for(Milliseconds(20));
            }
        })
    {
    }
    ~DescriptorSampler()
    {
        m_stop = true;
        m_thread.join();
    }
    std::size_t peak() const { return m_peak.load(); }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_peak { 0 };
    std::thread m_thread;
};

// The soft and hard open-file limits of a process, from the kernel's own report.
std::optional<std::pair<std::string, std::string>> open_file_limits_of(int pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream fields(line.substr(std::string_view("Max open files").size()));
        std::pair<std::string, std::string> both;
        if (fields >> both.first >> both.second) return both;
    }
    return std::nullopt;
}

TEST(NodeCrowdE2e, MembersAreServedUnderAnOpenFileLimitWhileForgedComputersAndStrangersCrowdIn)
{
    if (!tools_present())
        GTEST_SKIP() << "/usr/bin/python3 with dissononce, msgpack, cryptography and prlimit";
    MAKE_LAN((LanOptions { .nodes = 2, .with_avahi = true, .run_limit = Seconds(280) }));
    const std::string limit = std::to_string(open_file_limit);
    START_NODE(node, lan, 0, "crowd", { "--beacon-port", std::to_string(beacon_port) }, {},
        { "prlimit", "--nofile=" + limit + ":" + limit });
    // Both limits: the node raises its soft limit to the hard one at start.
    EXPECT_EQ(open_file_limits_of(node.process->pid()), std::make_pair(limit, limit));
    auto node_key = base64url_decode(node.public_key);
    ASSERT_TRUE(node_key) << node.public_key;
    const std::string node_key_hex = to_lower_hex(*node_key);

    std::vector<std::string> members;
    std::optional<std::string> group_id;
    Milliseconds slowest_request {};
    for (int index = 0; index < member_count; ++index) {
        auto member = join_python_member(lan, node, node_key_hex, index, group_id);
        ASSERT_TRUE(member) << member.error() << node.process->stderr_text();
        group_id = member->group_id;
        members.push_back(member->private_key);
        slowest_request = std::max(slowest_request, member->asked_after);
    }
    std::printf("[ FIGURE ] the slowest requester sent its request %lld ms after its start\n",
        static_cast<long long>(slowest_request.count()));

    std::optional<DescriptorSampler> sampler;
    sampler.emplace(node.process->pid());
    const std::size_t before = velmora::testing::open_descriptors_of(node.process->pid());

    auto forged = lan.spawn(1,
        { python, script("tests/e2e/beacon_crowd.py"), "--address", lan.node(1).address, "--broadcast",
            "10.213.36.255", "--beacon-port", std::to_string(beacon_port), "--count",
            std::to_string(forged_computers) });
    ASSERT_TRUE(forged) << forged.error();
    std::vector<std::unique_ptr<NodeProcess>> crowds;
    for (int host = 0; host < stranger_hosts; ++host) {
        auto crowd = lan.spawn(0,
            { python, script("tests/network/crowd_peer.py"), "--remote", node_key_hex, "--port",
                std::to_string(node.tcp_port), "--source", "127.0.1." + std::to_string(host + 1),
                "--strangers", std::to_string(strangers_per_host) });
        ASSERT_TRUE(crowd) << crowd.error();
        crowds.push_back(std::move(*crowd));
    }

    std::size_t table = 0;
    std::vector<double> serve_ms;
    std::size_t unanswered = 0;
    int closed_by_node = 0;
    json forger;
    bool went_quiet = false;
    {
        // The node emits a snapshot per sighting: its output is drained while the crowd is in.
        std::optional<OutputDrain> drain;
        drain.emplace(node);
        ASSERT_TRUE((*forged)->read_until("READY ", Milliseconds(60000))) << (*forged)->stderr_text();
        for (auto& crowd : crowds)
            ASSERT_TRUE(crowd->read_until("READY ", Milliseconds(60000))) << crowd->stderr_text();
        // The table fills over a few rounds of beacons; presence passes run over it meanwhile.
        std::this_thread::sleep_for(Milliseconds(20000));

        // Every member opens a fresh link at once, three times over, while the crowd holds on.
        for (int round = 0; round < 3; ++round) {
            std::vector<std::unique_ptr<NodeProcess>> pings;
            for (std::size_t index = 0; index < members.size(); ++index) {
                auto ping = lan.spawn(0,
                    { python, script("tests/network/ping_peer.py"), "--private", members[index], "--remote",
                        node_key_hex, "--port", std::to_string(node.tcp_port), "--sent-at",
                        std::to_string(1000 * round + index) });
                ASSERT_TRUE(ping) << ping.error();
                pings.push_back(std::move(*ping));
            }
            for (std::size_t index = 0; index < pings.size(); ++index) {
                json result = result_of(*pings[index], Milliseconds(30000));
                const bool as_member = result.is_object() && result["answer_kind"] == "Pong"
                    && result["pong"]["sent_at_ms"] == 1000 * round + static_cast<int>(index)
                    && !result["pong"]["sharing_paused"].is_null();
                if (!as_member) {
                    ++unanswered;
                    ADD_FAILURE() << "member " << index << " in round " << round
                                  << " was not served as one: " << result.dump()
                                  << pings[index]->stderr_text();
                    continue;
                }
                serve_ms.push_back(result["elapsed_ms"].get<double>());
            }
        }
        for (auto& crowd : crowds)
            crowd->close_input();
        for (auto& crowd : crowds) {
            json held = result_of(*crowd, Milliseconds(20000));
            if (held.is_object()) closed_by_node += held["closed_by_node"].get<int>();
        }
        // The sightings, and with them the node's snapshot per sighting, end with the forger.
        (*forged)->close_input();
        forger = result_of(**forged, Milliseconds(20000));
        // Beacons already received are still taken after the forger ends, each with a snapshot
        // of the full table. The drain goes on until the node has been quiet for a second, so
        // the questions below are not answered behind a backlog that the driver parses line by
        // line.
        went_quiet = drain->wait_until_quiet(Milliseconds(1000), Milliseconds(60000));
    }
    const std::size_t peak = sampler->peak();
    sampler.reset();
    // How long the node takes to answer once the crowd is gone, and how many event lines the
    // driver read meanwhile: a slow answer shows which side was slow.
    const std::size_t events_before_asking = node.events.size();
    const auto asked_at = Clock::now();
    auto peers = node.ask("node_lan_peers");
    const auto table_answered_at = Clock::now();
    ASSERT_TRUE(peers && peers->contains("ok"));
    table = (*peers)["ok"].size();
    auto snapshot = node.snapshot();
    const auto snapshot_answered_at = Clock::now();
    ASSERT_TRUE(snapshot) << "LAN table answered in " << milliseconds_between(asked_at, table_answered_at)
                          << " ms; no snapshot after "
                          << milliseconds_between(table_answered_at, snapshot_answered_at) << " ms, "
                          << node.events.size() - events_before_asking << " event lines read meanwhile"
                          << (went_quiet ? "" : "; the node's output never went quiet after the crowd");
    const std::string last_error = (*snapshot)["runtime"].value("lastError", json()).dump();

    std::sort(serve_ms.begin(), serve_ms.end());
    const double median = serve_ms.empty() ? 0 : serve_ms[serve_ms.size() / 2];
    const double slowest = serve_ms.empty() ? 0 : serve_ms.back();
    std::printf(
        "[ FIGURE ] open-file limit %d: descriptors %zu before the crowd, %zu at peak; LAN table %zu; "
        "%zu member links served, median %.1f ms, slowest %.1f ms; stranger links closed by the "
        "node %d of %d; forged side (held_peak: probes open at once) %s; after the crowd the LAN "
        "table was answered in %lld ms and the snapshot in %lld ms, %zu event lines read meanwhile\n",
        open_file_limit, before, peak, table, serve_ms.size(), median, slowest, closed_by_node,
        stranger_hosts * strangers_per_host, forger.dump().c_str(),
        milliseconds_between(asked_at, table_answered_at),
        milliseconds_between(table_answered_at, snapshot_answered_at),
        node.events.size() - events_before_asking);
    RecordProperty("descriptors_peak", std::to_string(peak));
    RecordProperty("member_serve_slowest_ms", std::to_string(slowest));

    const std::string log = node.process->stderr_text();
    EXPECT_EQ(log.find("Too many open files"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(last_error.find("Too many open files"), std::string::npos) << last_error;
    EXPECT_EQ(unanswered, 0u);
    EXPECT_EQ(serve_ms.size(), std::size_t(3 * member_count));
    EXPECT_LT(peak, std::size_t(open_file_limit));
    // The forged computers reached the table, many times more of them than probes may run at
    // once, and the node's probes to them were held open.
    EXPECT_GE(table, std::size_t(256));
    ASSERT_TRUE(forger.is_object());
    EXPECT_GT(forger["accepted"].get<int>(), 0);
    // Seen from the forged side: never more presence probes at once than the node's bound.
    EXPECT_LE(forger["held_peak"].get<int>(), 32) << forger.dump();
    const auto stop_began = Clock::now();
    std::optional<int> stopped;
    {
        // A snapshot of a full table is larger than a pipe holds: the node's last lines are read
        // while it stops.
        OutputDrain drain(node);
        stopped = node.stop(stop_limit);
    }
    const long long stop_ms = milliseconds_between(stop_began, Clock::now());
    std::printf("[ FIGURE ] the node stopped in %lld ms\n", stop_ms);
    RecordProperty("stop_ms", std::to_string(stop_ms));
    const std::string end_log = node.process->stderr_text();
    EXPECT_EQ(stopped, 0) << "after " << stop_ms << " ms:\n"
                          << end_log.substr(end_log.size() > 6000 ? end_log.size() - 6000 : 0);
}

// A member's first handshake message, made once and sent on a thousand connections from one
// host, as a recording off the wire would be: each is answered, none holds a member's place, so
// the node keeps no more of them than a host's strangers may hold, and the member is served.
TEST(NodeCrowdE2e, AThousandReplaysOfAMembersFirstHandshakeMessageHoldAFewDescriptors)
{
    if (!tools_present())
        GTEST_SKIP() << "/usr/bin/python3 with dissononce, msgpack, cryptography and prlimit";
    constexpr int replays = 1000;
    // What one source's links not yet shown fresh may hold (the node's default).
    constexpr std::size_t per_source = 16;
    MAKE_LAN((LanOptions { .nodes = 1, .with_avahi = true, .run_limit = Seconds(240) }));
    // What the node holds, not what the address checker keeps back of what it freed.
    START_NODE(node, lan, 0, "replay", {},
        { { "ASAN_OPTIONS", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0" } });
    auto node_key = base64url_decode(node.public_key);
    ASSERT_TRUE(node_key) << node.public_key;
    const std::string node_key_hex = to_lower_hex(*node_key);
    auto member = join_python_member(lan, node, node_key_hex, 0);
    ASSERT_TRUE(member) << member.error() << node.process->stderr_text();

    const int pid = node.process->pid();
    const std::size_t descriptors_before = velmora::testing::open_descriptors_of(pid);
    const std::size_t resident_before = velmora::testing::resident_bytes_of(pid);
    std::optional<DescriptorSampler> sampler;
    sampler.emplace(pid);
    auto replayer = lan.spawn(0,
        { python, script("tests/network/crowd_peer.py"), "--remote", node_key_hex, "--port",
            std::to_string(node.tcp_port), "--source", "127.0.1.1", "--replay", std::to_string(replays),
            "--private", member->private_key, "--expect-held", std::to_string(per_source) });
    ASSERT_TRUE(replayer) << replayer.error();
    auto ready = (*replayer)->read_until("READY ", Milliseconds(180000));
    ASSERT_TRUE(ready) << (*replayer)->stderr_text();
    const json counts = json::parse(ready->substr(ready->find("READY ") + 6), nullptr, false);
    const std::size_t descriptors_after = velmora::testing::open_descriptors_of(pid);
    const std::size_t resident_after = velmora::testing::resident_bytes_of(pid);

    auto ping = lan.spawn(0,
        { python, script("tests/network/ping_peer.py"), "--private", member->private_key, "--remote",
            node_key_hex, "--port", std::to_string(node.tcp_port), "--sent-at", "77" });
    ASSERT_TRUE(ping) << ping.error();
    const json pinged = result_of(**ping, Milliseconds(30000));
    (*replayer)->close_input();
    const json held = result_of(**replayer, Milliseconds(20000));
    const std::size_t peak = sampler->peak();
    sampler.reset();

    const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
    std::printf("[ FIGURE ] %d replays of a member's first handshake message from one host: "
                "descriptors %zu before, %zu at peak, %zu after; resident %.1f MiB before, %.1f MiB "
                "after; replayer saw %s, then %s\n",
        replays, descriptors_before, peak, descriptors_after, mib(resident_before), mib(resident_after),
        counts.dump().c_str(), held.dump().c_str());
    RecordProperty("replay_descriptors_peak", std::to_string(peak));
    RecordProperty("replay_resident_growth_bytes",
        std::to_string(resident_after > resident_before ? resident_after - resident_before : 0));

    ASSERT_TRUE(counts.is_object()) << *ready;
    EXPECT_EQ(counts["replays_answered"], replays) << counts.dump();
    EXPECT_EQ(counts["failed"], 0) << counts.dump();
    EXPECT_EQ(counts["replays_closed_by_node"].get<int>(), replays - static_cast<int>(per_source))
        << counts.dump();
    // More for what the node does meanwhile: presence probes, replays closed but not yet let go.
    EXPECT_LE(peak, descriptors_before + 2 * per_source + 16);
    // A thousand links held would take tens of MiB.
    EXPECT_LT(resident_after, resident_before + 16 * 1024 * 1024);
    ASSERT_TRUE(pinged.is_object()) << (*ping)->stderr_text();
    EXPECT_EQ(pinged["answer_kind"], "Pong");
    EXPECT_FALSE(pinged["pong"]["sharing_paused"].is_null()) << "served as a stranger: " << pinged.dump();
    EXPECT_EQ(node.stop(stop_limit), 0);
}

} // namespace
} // namespace velmora::e2e
