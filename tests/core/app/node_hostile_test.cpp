// velmora-node against hostile neighbours, from outside the process: one host holding hundreds
// of connections of every kind while a member keeps being served, a flood of join requests from
// fresh keys, and a state file left open to other users. The peers are independent Python
// processes; the join flood is dialled from this test process. The figures are printed.

#include "base/async/runtime.hpp"
#include "base/hex.hpp"
#include "core/join_requests.hpp"
#include "core/support/node_peers.hpp"
#include "model/device_key.hpp"
#include "model/state/temporary_directory.hpp"
#include "platform/system_socket_options.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"
#include "support/child_program.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace velmora::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct ReadyNode {
    std::string id;
    std::string key_hex;
    std::string key_text;
    int tcp_port = 0;
};

ReadyNode read_ready(NodeProcess& node)
{
    auto line = node.read_line();
    if (!line) return {};
    json ready = json::parse(*line, nullptr, false);
    if (!ready.is_object()) return {};
    auto key = model::public_key_from_text(ready["publicKey"].get<std::string>());
    if (!key) return {};
    return { ready["deviceId"].get<std::string>(), to_lower_hex(*key), ready["publicKey"].get<std::string>(),
        ready["tcpPort"].get<int>() };
}

struct PythonMember {
    model::DeviceKeyPair keys;
};

// A Python peer asks to join, the node approves: its key is a member from then on.
std::optional<PythonMember> join_python_member(NodeProcess& node, const ReadyNode& ready)
{
    auto keys = model::generate_device_keypair();
    if (!keys) return std::nullopt;
    const std::string arguments = "--private " + to_lower_hex(keys->private_key.bytes()) + " --remote "
        + ready.key_hex + " --port " + std::to_string(ready.tcp_port) + " --rename 'Hostile desk'";
    json result;
    std::thread peer([&] { result = run_python_peer("tests/core/app/join_peer.py", arguments); });
    NodeDriver driver(node, node_answer_limit);
    auto notice = driver.read_until([](const json& line) {
        return line.value("event", "") == "notification"
            && line.value("title", "") == "Velmora connection request";
    });
    std::string request_id;
    if (notice) {
        auto snapshot = driver.snapshot();
        if (snapshot && (*snapshot)["pendingRequests"].size() == 1)
            request_id = (*snapshot)["pendingRequests"][0]["id"].get<std::string>();
    }
    if (!request_id.empty())
        driver.ask("respond_to_join", { { "requestId", request_id }, { "approved", true } });
    peer.join();
    if (request_id.empty() || !result.is_object() || result["decision"]["approved"] != true)
        return std::nullopt;
    return PythonMember { std::move(*keys) };
}

TEST(VelmoraNodeHostile, MemberIsServedWhileOneHostHoldsThreeHundredConnections)
{
    if (!python_peer_modules_present())
        GTEST_SKIP() << "/usr/bin/python3 with python3-dissononce and python3-msgpack is needed";
    TemporaryDirectory directory;
    NodeProcess node(directory.path());
    const ReadyNode ready = read_ready(node);
    ASSERT_NE(ready.tcp_port, 0);
    auto member = join_python_member(node, ready);
    ASSERT_TRUE(member);
    // The node's output is drained from here on, so that its event lines never hold it up.
    std::atomic<bool> draining { true };
    std::thread drain([&] {
        while (draining.load())
            node.read_line(100ms);
    });

    // One host (its own loopback address) opens 300 connections: silent, stopped inside the
    // first handshake frame, and handshaken strangers left idle.
    TalkingProgram crowd({ system_python, VELMORA_SOURCE_DIR "/tests/network/crowd_peer.py", "--remote",
        ready.key_hex, "--port", std::to_string(ready.tcp_port), "--source", "127.0.0.9", "--silent", "100",
        "--partial", "100", "--strangers", "100" });
    auto crowded = crowd.read_line("READY ", 60s);
    ASSERT_TRUE(crowded) << "the crowd did not get its connections open";
    const json counts = json::parse(crowded->substr(6));
    EXPECT_EQ(counts["failed"], 0) << *crowded;
    const std::size_t descriptors = open_descriptors_of(node.pid());

    // The member opens fresh links while the crowd holds on; each is served at once.
    const std::string ping_arguments = "--private " + to_lower_hex(member->keys.private_key.bytes())
        + " --remote " + ready.key_hex + " --port " + std::to_string(ready.tcp_port) + " --sent-at ";
    double slowest_ms = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        json result
            = run_python_peer("tests/network/ping_peer.py", ping_arguments + std::to_string(100 + attempt));
        ASSERT_TRUE(result.is_object()) << "the member was not served";
        EXPECT_EQ(result["answer_kind"], "Pong");
        EXPECT_EQ(result["pong"]["sent_at_ms"], 100 + attempt);
        EXPECT_FALSE(result["pong"]["sharing_paused"].is_null()) << "answered as a member";
        slowest_ms = std::max(slowest_ms, result["elapsed_ms"].get<double>());
    }

    crowd.close_input();
    auto ended = crowd.read_line("RESULT ", 20s);
    ASSERT_TRUE(ended);
    const json held = json::parse(ended->substr(7));
    crowd.stop();
    draining = false;
    drain.join();
    std::printf("crowd of 300 from one host: member served in at most %.1f ms over 5 fresh links; "
                "node held %zu descriptors under the crowd\n",
        slowest_ms, descriptors);
    // Beyond the host's own budget of 16, its older connections were closed to make room.
    EXPECT_GE(held["closed_by_node"].get<int>(), 300 - 16) << *ended;
    EXPECT_LT(descriptors, 200u);
    node.close_input();
    EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
}

// One JoinRequest from a fresh key over a link of its own, closed once sent.
async::Task<Result<void>> ask_to_join(const ReadyNode& ready, const async::SocketOptions& options, int index)
{
    auto keys = model::generate_device_keypair();
    if (!keys) co_return fail("no key pair");
    model::DeviceIdentity me;
    me.id = model::device_id_from_public_key(keys->public_key);
    me.name = "flood " + std::to_string(index);
    me.platform = model::Platform::Linux;
    me.publicKey = model::public_key_text(keys->public_key);
    secure::LanDialTarget target { boost::asio::ip::make_address("127.0.0.1"),
        static_cast<std::uint16_t>(ready.tcp_port), ready.key_text };
    VELMORA_CO_TRY_ASSIGN(auto link,
        co_await secure::connect_lan_initiator(std::move(target), keys->private_key, 4000ms, options, {}));
    model::JoinRequest request;
    request.id = "00000000-0000-4000-8000-" + fmt::format("{:012}", index);
    request.fromDevice = std::move(me);
    request.receivedAt = core::wall_now();
    request.expiresAt = core::date_time_after(request.receivedAt, 60s);
    const protocol::WireMessage message { protocol::JoinRequestMessage { std::move(request), 9, 0 } };
    co_return co_await secure::send_secure_message(link, message);
}

// 1,500 strangers, each with a fresh key, ask to join: the pending requests stay at their bound
// and the LAN table at its cap on non-members, so the node's memory stays flat.
TEST(VelmoraNodeHostile, JoinRequestsFromFreshKeysKeepTheTableAtItsCap)
{
    TemporaryDirectory directory;
    NodeProcess node(directory.path());
    const ReadyNode ready = read_ready(node);
    ASSERT_NE(ready.tcp_port, 0);
    std::atomic<bool> draining { true };
    std::atomic<std::size_t> lines { 0 };
    std::thread drain([&] {
        while (draining.load())
            if (node.read_line(100ms)) ++lines;
    });
    const double before = resident_mib_of(node.pid());

    async::Runtime runtime;
    const auto options = platform::make_system_socket_options();
    int refused = 0;
    double at_1000 = 0;
    double peak = before;
    for (int index = 0; index < 1500; ++index) {
        auto asked = async::block_on(runtime.executor(), ask_to_join(ready, *options, index));
        if (!asked) ++refused;
        if (index % 100 == 99) peak = std::max(peak, resident_mib_of(node.pid()));
        if (index == 999) at_1000 = resident_mib_of(node.pid());
    }
    // The last requests are handled before the table is read.
    std::this_thread::sleep_for(500ms);
    const double after = resident_mib_of(node.pid());
    draining = false;
    drain.join();

    auto snapshot = NodeDriver(node, node_answer_limit).snapshot();
    ASSERT_TRUE(snapshot && snapshot->is_object());
    const std::size_t nearby = (*snapshot)["nearbyDevices"].size();
    const std::size_t pending = (*snapshot)["pendingRequests"].size();
    std::printf("join flood of 1500 fresh keys: %d refused links; LAN table %zu entries, %zu pending; "
                "resident %.1f MiB before, %.1f at 1000 requests, %.1f after (peak %.1f); %zu event lines\n",
        refused, nearby, pending, before, at_1000, after, peak, lines.load());
    EXPECT_EQ(refused, 0);
    EXPECT_LE(nearby, 1024u);
    EXPECT_EQ(pending, 8u);
    node.close_input();
    EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
}

// A state file and data directory left open to other users are made private at the next start,
// with a warning that says so; the node starts with the same identity.
TEST(VelmoraNodeHostile, StateOpenToOthersIsMadePrivateAtStart)
{
    TemporaryDirectory directory;
    std::string first_id;
    {
        NodeProcess node(directory.path());
        first_id = read_ready(node).id;
        node.close_input();
        ASSERT_EQ(node.wait_exit(), 0) << node.error_text();
    }
    ASSERT_FALSE(first_id.empty());
    const auto state = directory.path() / "state.json";
    ASSERT_EQ(::chmod(state.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(directory.path().c_str(), 0755), 0);

    NodeProcess node(directory.path());
    EXPECT_EQ(read_ready(node).id, first_id);
    EXPECT_TRUE(node.wait_for_error_text(
        "saved Velmora state " + state.string() + " was open to other users; its mode is now 0600"))
        << node.error_text();
    EXPECT_TRUE(node.wait_for_error_text("Velmora data directory " + directory.path().string()
        + " was open to other users; its mode is now 0700"))
        << node.error_text();
    struct stat file_status {
    }, directory_status {};
    ASSERT_EQ(::stat(state.c_str(), &file_status), 0);
    ASSERT_EQ(::stat(directory.path().c_str(), &directory_status), 0);
    EXPECT_EQ(file_status.st_mode & 0777, 0600u);
    EXPECT_EQ(directory_status.st_mode & 0777, 0700u);
    node.close_input();
    EXPECT_EQ(node.wait_exit(), 0) << node.error_text();
}

// The soft open-file limit of a process, from the kernel's own report.
std::optional<std::uint64_t> soft_open_file_limit_of(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream fields(line.substr(std::string_view("Max open files").size()));
        std::uint64_t soft = 0;
        if (fields >> soft) return soft;
    }
    return std::nullopt;
}

// Started under a low soft limit, the node raises it to the hard limit and says so.
TEST(VelmoraNodeHostile, TheOpenFileLimitIsRaisedToTheHardLimitAtStart)
{
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max == RLIM_INFINITY || own.rlim_max <= 256)
        GTEST_SKIP() << "no finite hard limit above 256";
    rlimit lowered = own;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    TemporaryDirectory directory;
    std::optional<NodeProcess> node;
    node.emplace(directory.path()); // inherits the lowered limit
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_NE(read_ready(*node).tcp_port, 0);
    EXPECT_EQ(soft_open_file_limit_of(node->pid()), std::uint64_t { own.rlim_max });
    const std::string figure
        = fmt::format("open-file limit: {} (was 256, hard limit {})", own.rlim_max, own.rlim_max);
    EXPECT_TRUE(node->wait_for_error_text(figure)) << node->error_text();
    std::printf("node started under a soft limit of 256: raised to %llu\n",
        static_cast<unsigned long long>(own.rlim_max));
    node->close_input();
    EXPECT_EQ(node->wait_exit(), 0) << node->error_text();
}

} // namespace
} // namespace velmora::testing
