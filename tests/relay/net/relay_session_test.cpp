// Members whose links run through the Python test relay on loopback: sessions, streams, pacing
// and the ends of a session. Each node runs the real relay client; none hears another on the LAN.

#include "base/base64.hpp"
#include "core/relay_view.hpp"
#include "network/member_links.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_link.hpp"
#include "relay/relay_peer_links.hpp"
#include "relay/relay_session_loop.hpp"
#include "relay/relay_tasks.hpp"
#include "support/eventually.hpp"
#include "test_relay_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;
namespace asio = boost::asio;

// How each session of a node ended.
struct Outcomes {
    std::mutex mutex;
    std::vector<RelaySessionOutcome> ended;

    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return ended.size();
    }
    std::vector<std::string> texts()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& outcome : ended)
            out.push_back(outcome.reason ? outcome.reason->text
                                         : "end " + std::to_string(static_cast<int>(outcome.end)));
        return out;
    }
    bool has(const std::string& text)
    {
        auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
};

async::Task<RelaySessionOutcome> recorded_session(
    std::shared_ptr<Outcomes> outcomes, RelaySessionInputs inputs)
{
    auto outcome = co_await run_relay_session(std::move(inputs));
    std::lock_guard lock(outcomes->mutex);
    outcomes->ended.push_back(outcome);
    co_return outcome;
}

// A core with the real relay client pointed at the test relay.
class RelayNode {
public:
    RelayNode(const std::string& url, RelayTimings timings = {})
        : harness({ 2, 1 })
    {
        harness.environment.set("VELMORA_RELAY_URL", url);
        RelayTaskOptions options;
        options.environment = &harness.environment;
        options.timings = timings;
        options.run_session = [outcomes = outcomes](RelaySessionInputs inputs) {
            return recorded_session(outcomes, std::move(inputs));
        };
        context = std::make_shared<network::NetworkContext>();
        context->config = testing::fast_network_config();
        context->socket_options = platform::make_system_socket_options();
        context->handlers = handlers;
        auto services = harness.core_services();
        services.ports.input = testing::receiver_input_port(receiver);
        context->input_release = services.ports.input;
        services.handle = std::make_shared<core::CoreHandle>();
        auto network_state = std::make_shared<network::NetworkStartState>();
        services.ports.network = std::make_shared<network::LinkNetworkPort>(services.handle, context,
            network_state, services.ports.network,
            network::Presence::create(network::presence_services_over_core(services.handle, context)));
        services.ports.relay = make_relay_client_port(
            { core::make_relay_view(services.handle), relay_peer_links(services.ports.network), presence },
            std::move(options));
        services.relay_presence = presence;
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
        if (!started) throw std::runtime_error("core start failed: " + started.error().chain_text());
        core = started->core;
        // No relay heartbeats: their links would reach peers these tests expect to stay apart.
        testing::start_network_links(core, context, *network_state, std::move(started->listener));
    }
    ~RelayNode()
    {
        core->shutdown();
        // The kept links' timers are the runtime's: they go before it, as in a process.
        context->realtime_slots->clear();
    }

    std::string id() const { return core::device_identity(*core).id; }
    std::string public_key() const { return core::device_identity(*core).publicKey; }
    bool sees(const RelayNode& other) { return presence->online(other.id()); }
    template <typename T> T run(async::Task<T> task)
    {
        auto wrapped = [](async::Task<T> inner) -> async::Task<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        return std::move(
            *asio::co_spawn(harness.runtime.executor(), wrapped(std::move(task)), asio::use_future).get());
    }

    testing::CoreHarness harness;
    // The relay client's, which the core reads.
    std::shared_ptr<RelayPresence> presence = std::make_shared<RelayPresence>();
    std::shared_ptr<Outcomes> outcomes = std::make_shared<Outcomes>();
    std::shared_ptr<testing::RealtimeReceiver> receiver = std::make_shared<testing::RealtimeReceiver>();
    std::shared_ptr<testing::ReceiverHandlers> handlers
        = std::make_shared<testing::ReceiverHandlers>(receiver);
    std::shared_ptr<core::AppCore> core;
    std::shared_ptr<network::NetworkContext> context;
};

// One group allowed to use the relay, all with the same secret.
void form_relay_group(std::initializer_list<RelayNode*> nodes)
{
    model::GroupState group;
    group.id = "group-1";
    group.name = "Desk";
    group.revision = 1;
    group.internet = model::GroupInternetPolicy { true, true, 1, "" };
    double x = 0;
    for (auto* node : nodes) {
        auto identity = core::device_identity(*node->core);
        group.layout.push_back(
            model::LayoutNode { identity.id, x++, 0, 1, 1, { model::fallback_display() } });
        group.members.push_back(core::member_from_identity(identity));
    }
    const auto secret = base64url_encode(std::vector<std::uint8_t>(32, 0x31));
    for (auto* node : nodes) {
        node->core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state = group;
            state.group->secret = model::SecretText(secret);
        });
    }
}

model::DatagramPayload pointer(std::uint64_t sequence)
{
    model::DatagramPayload payload;
    payload.sequence = sequence;
    payload.event = model::RemoteInput { model::PointerInput { 0.25, 0.5 } };
    return payload;
}

class RelaySessions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        relay = new test::TestRelayProcess(VELMORA_TEST_RELAY_SCRIPT, VELMORA_RELAY_CONSTANTS, "");
    }
    static void TearDownTestSuite()
    {
        delete relay;
        relay = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(relay->ports().contains("ws_port")) << "the test relay did not start";
        relay->command({ { "cmd", "reset" } });
    }
    static std::string url(const std::string& path = "/v2/connect")
    {
        return "ws://127.0.0.1:" + std::to_string(relay->port("ws_port")) + path;
    }
    static void configure(nlohmann::json config)
    {
        relay->command({ { "cmd", "set" }, { "config", config } });
    }
    static nlohmann::json counters() { return relay->command({ { "cmd", "counters" } }); }
    static nlohmann::json counters_of(const std::string& device_id)
    {
        auto all = counters();
        for (const auto& list : { all["connections"], all["finished"] })
            for (const auto& connection : list)
                if (connection["device_id"] == device_id) return connection;
        return nlohmann::json::object();
    }

    static test::TestRelayProcess* relay;
};
test::TestRelayProcess* RelaySessions::relay = nullptr;

TEST_F(RelaySessions, TwoMembersOpeningAtOnceShareOneSessionAndAMessageCrossesWithinCreditAndPace)
{
    RelayNode a(url()), b(url());
    form_relay_group({ &a, &b });
    // Both ask for a session as soon as they see each other: the relay answers with one.
    ASSERT_TRUE(eventually([&] { return a.sees(b) && b.sees(a); }, 20s));
    ASSERT_TRUE(eventually([&] { return counters()["sessions"] == 1; }, 20s));

    auto to_b = a.run(network::send_to_member(a.core, a.context, b.id(), pointer(7)));
    ASSERT_TRUE(to_b) << to_b.error().chain_text();
    ASSERT_TRUE(b.receiver->wait_for(1));
    EXPECT_TRUE(b.receiver->received()[0].over_relay);
    auto to_a = b.run(network::send_to_member(b.core, b.context, a.id(), pointer(8)));
    ASSERT_TRUE(to_a) << to_a.error().chain_text();
    ASSERT_TRUE(a.receiver->wait_for(1));

    // One 8 MiB message through the relay, as fast as credit and pace let it go.
    auto link = a.run(network::connect_member(a.core, a.context, b.id(), network::LinkPurpose::Control));
    ASSERT_TRUE(link.has_value()) << link.error().chain_text();
    const std::vector<std::uint8_t> message(8 << 20, 0x42);
    const auto started = std::chrono::steady_clock::now();
    auto sent = a.run(secure::send_secure_bytes(*link, message));
    ASSERT_TRUE(sent.has_value()) << sent.error().chain_text();
    ASSERT_TRUE(eventually([&] { return counters_of(a.id()).value("data_bytes", 0) >= (8 << 20); }, 20s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double fraction = (8 << 20) / seconds / 6291456.0;
    RecordProperty("throughput_fraction_of_pacer_cap", std::to_string(fraction));
    std::printf("8 MiB through the relay: %.3f s, %.1f %% of the pacer's cap\n", seconds, 100 * fraction);
    link->close();

    // The relay's view: no stream beyond its credit; frames, bytes, controls and opens within
    // the pacer's and the buckets' rates (a bucket's burst is its capacity; loopback adds jitter).
    for (const auto* node : { &a, &b }) {
        auto seen = counters_of(node->id());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen["credit_violations"], 0);
        EXPECT_EQ(seen["invalid_frames"], 0);
        EXPECT_LE(seen["frames_excess"].get<double>(), 1.25 * 0.1 * seen["frame_rate"].get<double>() + 2)
            << seen;
        EXPECT_LE(seen["bytes_excess"].get<double>(), 1.25 * 0.1 * seen["byte_rate"].get<double>() + 65536)
            << seen;
        EXPECT_LE(seen["controls_excess"].get<double>(), 31) << seen;
        EXPECT_LE(seen["opens_excess"].get<double>(), 21) << seen;
    }
}

TEST_F(RelaySessions, ARelayThatLiesAboutWhoOpenedASessionIsRefused)
{
    // B is a member that never reaches the relay; the relay passes C off as B.
    RelayNode a(url()), b("ws://127.0.0.1:1/v2/connect"), c(url());
    form_relay_group({ &a, &b, &c });
    configure({ { "impersonate",
        { { "who", c.id() }, { "as", { { "device_id", b.id() }, { "key_b64", b.public_key() } } } } } });
    ASSERT_TRUE(eventually([&] { return a.sees(c) && c.sees(a) && counters()["sessions"] == 1; }, 20s));
    (void)c.run(network::send_to_member(c.core, c.context, a.id(), model::DatagramPayload(pointer(1))));
    // C's link reached A through the relay, and A served nothing of it.
    ASSERT_TRUE(eventually([&] { return counters_of(c.id()).value("data_bytes", 0) > 0; }, 20s));
    EXPECT_FALSE(a.receiver->wait_for(1, 1500ms));
}

TEST_F(RelaySessions, ARelayThatStopsAnsweringPingsEndsTheSession)
{
    configure({ { "liveness", "no_pong" }, { "limits", { { "ping_interval_ms", 2000 } } } });
    RelayTimings timings;
    timings.ping_answer = 1s;
    RelayNode a(url(), timings), b(url(), timings);
    form_relay_group({ &a, &b }); // the peer's presence keeps messages coming
    ASSERT_TRUE(eventually([&] { return a.outcomes->count() > 0; }, 20s));
    EXPECT_EQ(a.outcomes->texts()[0], "the Internet relay stopped answering");
}

TEST_F(RelaySessions, ARelayThatSendsNothingEndsTheSession)
{
    configure({ { "liveness", "silent" }, { "limits", { { "ping_interval_ms", 300 } } } });
    RelayNode a(url());
    form_relay_group({ &a });
    ASSERT_TRUE(eventually([&] { return a.outcomes->count() > 0; }, 20s));
    EXPECT_EQ(a.outcomes->texts()[0], "nothing arrived from the Internet relay");
}

TEST_F(RelaySessions, AChangedRelayUrlTextReconnects)
{
    RelayNode a(url());
    form_relay_group({ &a });
    ASSERT_TRUE(eventually([&] { return counters()["connections"].size() == 1; }, 20s));
    a.harness.environment.set("VELMORA_RELAY_URL", url("/v2/connect/"));
    ASSERT_TRUE(eventually([&] { return a.outcomes->count() > 0; }, 20s));
    EXPECT_EQ(a.outcomes->ended[0].end, RelaySessionEnd::Reconfigure);
    // It signs in again at once, on the new text.
    ASSERT_TRUE(eventually([&] { return a.core->relay().connection_count.load() >= 2; }, 20s));
}

TEST_F(RelaySessions, EveryStreamEndsAndEveryParkedRequestIsAnsweredWhenTheSessionEnds)
{
    RelayNode a(url()), b(url());
    form_relay_group({ &a, &b });
    ASSERT_TRUE(eventually([&] { return a.sees(b) && counters()["sessions"] == 1; }, 20s));
    auto link = a.run(network::connect_member(a.core, a.context, b.id(), network::LinkPurpose::Control));
    ASSERT_TRUE(link.has_value()) << link.error().chain_text();
    // The relay goes; the link's read ends, and a request made now is answered.
    relay->command({ { "cmd", "kick" }, { "code", 1001 } });
    auto read = a.run(secure::read_secure_bytes(*link));
    EXPECT_TRUE(!read.has_value() || !read->has_value());
    ASSERT_TRUE(
        eventually([&] { return a.outcomes->has("encrypted relay closed the connection (1001)"); }, 20s));
    auto later = a.run(a.core->ports().relay->open_session(core::OpenSessionRequest { b.id(), false }));
    EXPECT_FALSE(later.has_value());
}

} // namespace
} // namespace velmora::relay
