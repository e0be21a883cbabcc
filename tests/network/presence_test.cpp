// Heartbeats between cores on loopback and through the fake relay: the exchange's answers and
// failures, one table of what a heartbeat does over each of its two paths, what a LAN pass
// records for members and nearby computers, a member that goes silent, and the two cadences on
// a driven clock.
#include "base/async/timeout.hpp"
#include "base/base64.hpp"
#include "base/log_capture.hpp"
#include "base/random.hpp"
#include "core/lan_peers.hpp"
#include "model/device_key.hpp"
#include "network/presence/heartbeat.hpp"
#include "network/presence/heartbeat_path.hpp"
#include "network/presence/presence.hpp"
#include "network/presence_over_core.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"
#include "support/eventually.hpp"

#include <array>
#include <boost/asio/detached.hpp>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;

std::vector<model::DisplayInfo> displays_named(std::string name, std::uint32_t count)
{
    std::vector<model::DisplayInfo> displays;
    for (std::uint32_t i = 0; i < count; ++i)
        displays.push_back({ name + "-" + std::to_string(i), name, std::int32_t(i), 0, 1920, 1080, i == 0 });
    return displays;
}

std::vector<model::DisplayInfo> layout_displays_of(core::AppCore& core, const std::string& id)
{
    return core.group().with([&](const model::PersistedState& state) {
        for (const auto& node : state.group->state.layout)
            if (node.deviceId == id) return node.displays;
        return std::vector<model::DisplayInfo> {};
    });
}

std::optional<bool> pause_reported(core::AppCore& core, const std::string& id)
{
    auto report = core.presence().pause_report(id);
    return report ? std::optional<bool>(report->paused) : std::nullopt;
}

std::uint32_t lan_failures(core::AppCore& core, const std::string& id)
{
    auto backoff = core.presence().lan_backoff(id);
    return backoff ? backoff->failures : 0u;
}

void set_paused(core::AppCore& core, bool paused)
{
    core.modify_persisted([&](model::PersistedState& state) { state.settings.sharingPaused = paused; });
}

// form_group leaves the secret out; saving the state (displays) and the group package need it.
inline void give_group_secret(std::initializer_list<LinkNode*> nodes)
{
    for (auto* node : nodes)
        node->core->modify_persisted([](model::PersistedState& state) {
            state.group->secret = model::SecretText(base64url_encode(std::vector<std::uint8_t>(32, 7)));
        });
}

// The answering side of one heartbeat, scripted: what it sends back after reading the Ping.
enum class Answer { MatchingPong, PongOfAnotherPing, AnotherMessageFirst, Close };

Result<network::HeartbeatReply> heartbeat_against(Answer answer)
{
    async::Runtime runtime({ 2, 1 });
    auto initiator_keys = *model::generate_device_keypair();
    auto responder_keys = *model::generate_device_keypair();
    return async::block_on(runtime.executor(),
        [](Answer answer, model::DeviceKeyPair initiator_keys,
            model::DeviceKeyPair responder_keys) -> async::Task<Result<network::HeartbeatReply>> {
            auto [own_end, other_end]
                = secure::make_memory_relay_stream_pair(co_await asio::this_coro::executor);
            auto responding = [](Answer answer, std::unique_ptr<secure::RelayStream> stream,
                                  model::X25519PrivateKey key) -> async::Task<void> {
                auto link = co_await secure::respond_relay_handshake(std::move(stream), key, {});
                if (!link) co_return;
                auto ping = co_await secure::read_secure_message(*link);
                if (!ping || !*ping) co_return;
                const auto sent = std::get<protocol::PingMessage>(**ping).sent_at_ms;
                const auto pong = [&](std::uint64_t at) {
                    return protocol::WireMessage(
                        protocol::PongMessage { at, displays_named("far", 2), true });
                };
                switch (answer) {
                case Answer::MatchingPong:
                    (void)co_await secure::send_secure_message(*link, pong(sent));
                    break;
                case Answer::PongOfAnotherPing:
                    (void)co_await secure::send_secure_message(*link, pong(sent + 1));
                    break;
                case Answer::AnotherMessageFirst:
                    (void)co_await secure::send_secure_message(
                        *link, protocol::WireMessage(protocol::PingMessage { sent, {}, std::nullopt }));
                    (void)co_await secure::send_secure_message(*link, pong(sent));
                    break;
                case Answer::Close:
                    break;
                }
            };
            asio::co_spawn(co_await asio::this_coro::executor,
                responding(answer, std::move(other_end), responder_keys.private_key), asio::detached);
            auto link = co_await secure::connect_relay_initiator(std::move(own_end),
                initiator_keys.private_key, model::public_key_text(responder_keys.public_key), {});
            if (!link) co_return fail(std::move(link.error()));
            co_return co_await network::exchange_heartbeat(*link, displays_named("near", 1), false);
        }(answer, std::move(initiator_keys), std::move(responder_keys)));
}

TEST(Heartbeat, OnlyTheMatchingPongAnswersAPing)
{
    auto reply = heartbeat_against(Answer::MatchingPong);
    ASSERT_TRUE(reply) << reply.error().chain_text();
    EXPECT_EQ(reply->displays, displays_named("far", 2));
    EXPECT_EQ(reply->sharing_paused, true);

    const std::vector<std::pair<Answer, std::string_view>> failures {
        { Answer::PongOfAnotherPing, network::heartbeat_unexpected_text },
        { Answer::AnotherMessageFirst, network::heartbeat_unexpected_text },
        { Answer::Close, network::heartbeat_closed_text },
    };
    for (const auto& [answer, text] : failures) {
        auto failed = heartbeat_against(answer);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().chain_text(), text);
    }
}

network::NetworkConfig presence_network_config()
{
    auto config = fast_network_config();
    // A probe is a handshake and a ping both ways. Silent ports make the tests wait this long,
    // but a member must still answer inside it on a loaded machine under the sanitizers.
#if defined(__SANITIZE_THREAD__)
    config.presence.probe_timeout = 3s;
#else
    config.presence.probe_timeout = 1500ms;
#endif
    return config;
}

TEST(LanPresence, APassCarriesDisplaysAndPausedStateBothWaysAndMeasuresNearbyComputers)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, presence_network_config()), b(relay, presence_network_config()),
        nearby(relay, presence_network_config());
    form_group({ &a, &b });
    give_group_secret({ &a, &b });
    a.input->set_displays(displays_named("a", 2));
    b.input->set_displays(displays_named("b", 3));
    set_paused(*b.core, true);
    a.hear_on_lan(b);
    a.hear_on_lan(nearby);
    b.hear_on_lan(a);

    auto& presence = *a.presence;
    a.run(presence.lan_pass());
    // A's own layout took its displays, and B heard them with A's paused flag.
    EXPECT_EQ(layout_displays_of(*a.core, a.id()), displays_named("a", 2));
    EXPECT_EQ(layout_displays_of(*b.core, a.id()), displays_named("a", 2));
    EXPECT_EQ(pause_reported(*b.core, a.id()), false);
    EXPECT_EQ(pause_reported(*a.core, b.id()), true);
    auto record = a.core->lan_peers().find(b.id());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->latency_ms.has_value());
    // The computer outside the group answered with nothing but its latency.
    auto measured = a.core->lan_peers().find(nearby.id());
    ASSERT_TRUE(measured);
    EXPECT_TRUE(measured->latency_ms.has_value());

    // B's own pass answers with B's displays, which A now keeps for B.
    b.run(b.presence->lan_pass());
    EXPECT_EQ(layout_displays_of(*a.core, b.id()), displays_named("b", 3));
    EXPECT_GE(a.harness.recording.shell->event_count(model::snapshot_event), 1u);
}

// Accepts every connection and says nothing; counts how many were open at once. A probe ends
// by closing its socket before the next one connects, so the end of every earlier connection is
// already in the kernel when a new one is accepted: each accept first reads what the open ones
// sent, without waiting, and drops those that ended. (Counting ends as their reads complete would
// lag: the loop may take the next accept before an earlier end, and count one too many.)
class SilentCounter {
public:
    SilentCounter()
        : m_acceptor(m_io, { asio::ip::make_address("127.0.0.1"), 0 })
    {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~SilentCounter()
    {
        m_io.stop();
        m_thread.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    std::size_t accepted() const { return m_accepted.load(); }
    std::size_t most_at_once() const { return m_most.load(); }

private:
    void accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code error, asio::ip::tcp::socket socket) {
            if (error) return;
            ++m_accepted;
            std::erase_if(m_open, [](asio::ip::tcp::socket& open) { return has_ended(open); });
            socket.non_blocking(true);
            m_open.push_back(std::move(socket));
            if (m_open.size() > m_most) m_most = m_open.size();
            accept();
        });
    }

    // Reads whatever the peer sent; true once its end is reached.
    static bool has_ended(asio::ip::tcp::socket& socket)
    {
        std::array<std::uint8_t, 256> bytes {};
        for (;;) {
            boost::system::error_code failed;
            socket.read_some(asio::buffer(bytes), failed);
            if (failed == asio::error::would_block) return false;
            if (failed) return true;
        }
    }

    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::vector<asio::ip::tcp::socket> m_open; // only the loop's thread touches it
    std::atomic<std::size_t> m_accepted { 0 };
    std::atomic<std::size_t> m_most { 0 };
};

// 100 forged computers all point at one silent listener: a pass probes only its share of them,
// a few at a time, in turns, and still reaches the member.
TEST(LanPresence, ACrowdOfForgedComputersIsProbedInTurnsAFewAtATime)
{
    auto config = presence_network_config();
    config.presence.max_parallel_probes = 8;
    config.presence.nearby_probes_per_pass = 20;
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, config), b(relay, config);
    form_group({ &a, &b });
    give_group_secret({ &a, &b });
    a.hear_on_lan(b);
    SilentCounter silent;
    SeededRandom random(5);
    for (int i = 0; i < 100; ++i) {
        auto pair = *model::generate_device_keypair(random);
        core::LanPeer forged;
        forged.id = model::device_id_from_public_key(pair.public_key);
        forged.name = "forged";
        forged.public_key = model::public_key_text(pair.public_key);
        forged.address = core::LanAddress { asio::ip::make_address("127.0.0.1"), silent.port(), 0 };
        forged.last_seen = a.harness.clock.now();
        a.core->lan_peers().put(forged);
    }
    auto& presence = *a.presence;
    a.run(presence.lan_pass());
    EXPECT_TRUE(eventually([&] { return silent.accepted() == 20u; }, 10s)) << silent.accepted();
    EXPECT_EQ(lan_failures(*a.core, b.id()), 0u) << "the member answered";
    a.run(presence.lan_pass());
    EXPECT_TRUE(eventually([&] { return silent.accepted() == 40u; }, 10s)) << silent.accepted();
    EXPECT_LE(silent.most_at_once(), 8u);
    EXPECT_GE(silent.most_at_once(), 2u) << "the probes do run side by side";
}

TEST(LanPresence, NearbyComputersTakeTurnsInTheOrderOfTheirIds)
{
    std::vector<core::LanPeer> nearby;
    for (const char* id : { "d", "a", "c", "e", "b" }) {
        core::LanPeer peer;
        peer.id = id;
        nearby.push_back(peer);
    }
    auto ids = [](const std::vector<core::LanPeer>& peers) {
        std::string text;
        for (const auto& peer : peers)
            text += peer.id;
        return text;
    };
    std::string cursor;
    EXPECT_EQ(ids(network::nearby_in_turn(nearby, 2, cursor)), "ab");
    EXPECT_EQ(ids(network::nearby_in_turn(nearby, 2, cursor)), "cd");
    EXPECT_EQ(ids(network::nearby_in_turn(nearby, 2, cursor)), "ea");
    EXPECT_EQ(cursor, "a");
    // All fit in one pass: all are probed, and the turn stays where it was.
    EXPECT_EQ(ids(network::nearby_in_turn(nearby, 5, cursor)), "daceb");
    EXPECT_EQ(cursor, "a");
}

TEST(LanPresence, ASilentMemberIsBackedOffEachPassUntilItIsUnreachableAfterSixteenSeconds)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, presence_network_config()), b(relay);
    form_group({ &a, &b });
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, { asio::ip::make_address("127.0.0.1"), 0 });
    a.hear_on_lan(b, silent.local_endpoint().port());
    auto& presence = *a.presence;

    a.run(presence.lan_pass());
    EXPECT_EQ(lan_failures(*a.core, b.id()), 1u);
    a.harness.clock.advance(8s);
    a.run(presence.lan_pass());
    EXPECT_EQ(lan_failures(*a.core, b.id()), 2u);
    EXPECT_TRUE(a.core->lan_peers().is_reachable(b.id()));
    a.harness.clock.advance(8s + 1ms);
    EXPECT_FALSE(a.core->lan_peers().is_reachable(b.id()));
    a.run(presence.lan_pass());
    EXPECT_EQ(lan_failures(*a.core, b.id()), 2u);
    EXPECT_TRUE(a.core->presence().lan_backed_off(b.id()));
}

// A sign that a member quit is checked at once: a member that is still there answers and keeps
// its contact; one whose port refuses, or accepts and never answers, loses it now instead of
// sixteen seconds after its last heartbeat; one already unreachable is left alone.
TEST(LanPresence, AMemberThatMayHaveQuitIsCheckedAtOnce)
{
    enum class Port { Listening, Refusing, Silent };
    struct Case {
        const char* why;
        Port port;
        bool reachable_before;
        bool ended;
    };
    const Case cases[] = {
        { "still there: both heartbeats answered", Port::Listening, true, false },
        { "quit: its port refuses", Port::Refusing, true, true },
        { "hung on its way out: accepts and never answers", Port::Silent, true, true },
        { "already unreachable: nothing to end", Port::Refusing, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto relay = std::make_shared<FakeRelay>();
        auto config = presence_network_config();
        config.presence.departure_grace = 50ms;
        config.presence.departure_probe_timeout = 1s;
        LinkNode a(relay, config), b(relay, config);
        form_group({ &a, &b });
        asio::io_context io;
        asio::ip::tcp::acceptor silent(io, { asio::ip::make_address("127.0.0.1"), 0 });
        std::uint16_t refusing = 0;
        {
            asio::ip::tcp::acceptor closed(io, { asio::ip::make_address("127.0.0.1"), 0 });
            refusing = closed.local_endpoint().port();
        }
        if (c.port == Port::Listening) a.hear_on_lan(b);
        if (c.port == Port::Refusing) a.hear_on_lan(b, refusing);
        if (c.port == Port::Silent) a.hear_on_lan(b, silent.local_endpoint().port());
        if (!c.reachable_before) a.forget_lan_contact(b);

        network::DepartureChecks& checks = a.presence->departures();
        ASSERT_TRUE(checks.begin(b.id()));
        EXPECT_FALSE(checks.begin(b.id())) << "a second check of the same member ran";
        // That second sign is looked at by the running check: it asks once more before it ends.
        const bool ended = a.run(a.presence->departure_check(b.id()));
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(a.core->lan_peers().is_reachable(b.id()), c.reachable_before && !c.ended);
        EXPECT_TRUE(checks.begin(b.id())) << "the check did not end";
    }
}

std::optional<model::GroupState> group_of(core::AppCore& core)
{
    return core.group().with([](const model::PersistedState& state) {
        return state.group ? std::optional(state.group->state) : std::nullopt;
    });
}

void rename_group_quietly(core::AppCore& core, std::string name)
{
    core.modify_persisted([&](model::PersistedState& state) {
        state.group->state.name = name;
        ++state.group->state.revision;
    });
}

TEST(LanPresence, AMemberThatMissedAProbeGetsTheGroupWhenItAnswersBeforeItsContactLapses)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, presence_network_config()), b(relay, presence_network_config());
    form_group({ &a, &b });
    give_group_secret({ &a, &b });
    auto& presence = *a.presence;

    // B misses a probe (a port that never answers) and the change A makes meanwhile.
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, { asio::ip::make_address("127.0.0.1"), 0 });
    a.hear_on_lan(b, silent.local_endpoint().port());
    a.run(presence.lan_pass());
    ASSERT_EQ(lan_failures(*a.core, b.id()), 1u);
    rename_group_quietly(*a.core, "Studio");

    // B answers again while still reachable: the answer clears the failure and sends the group.
    a.hear_on_lan(b);
    ASSERT_TRUE(a.core->lan_peers().is_reachable(b.id()));
    a.run(presence.lan_pass());
    EXPECT_EQ(lan_failures(*a.core, b.id()), 0u);
    ASSERT_TRUE(eventually([&] { return group_of(*b.core)->name == "Studio"; }, 10s))
        << "B caught up with the change it missed";

    // A second miss soon after, inside the sync cooldown the first catch-up started: the next
    // answer still brings B up to date.
    // B may still answer the catch-up with its merged group, which gives A its address again;
    // the miss is made again until one sticks.
    // A catch-up still on its way to the silent port when the miss sticks may count one more.
    for (int attempt = 0; attempt < 5 && lan_failures(*a.core, b.id()) == 0; ++attempt) {
        a.hear_on_lan(b, silent.local_endpoint().port());
        a.run(presence.lan_pass());
    }
    ASSERT_GE(lan_failures(*a.core, b.id()), 1u);
    rename_group_quietly(*a.core, "Attic");
    a.hear_on_lan(b);
    a.run(presence.lan_pass());
    ASSERT_TRUE(eventually([&] { return group_of(*b.core)->name == "Attic"; }, 10s));
    EXPECT_EQ(group_of(*b.core)->revision, group_of(*a.core)->revision);
}

TEST(LanPresence, TheLoopPassesAtOnceThenOnItsGridOrWhenWokenAndEndsOnExit)
{
    CoreHarness harness;
    async::DrivenTime driven(harness.clock);
    auto started = harness.start();
    ASSERT_TRUE(started);
    auto core = started->core;
    auto context = network::make_network_context(presence_network_config());
    auto snapshots = [&] { return harness.recording.shell->event_count(model::snapshot_event); };

    std::promise<void> ended;
    asio::co_spawn(asio::make_strand(harness.runtime.executor()),
        network::Presence::run_lan(network::Presence::create(
            network::presence_services_over_core(std::make_shared<core::CoreHandle>(core), context))),
        [&ended](std::exception_ptr) { ended.set_value(); });
    // An empty table: a wake-up runs a cycle that does nothing at all.
    core->lifecycle().network_changed().notify();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(snapshots(), 0u);

    // A nearby computer whose port is closed: each pass fails its probe at once.
    std::uint16_t closed_port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor gone(io, { asio::ip::make_address("127.0.0.1"), 0 });
        closed_port = gone.local_endpoint().port();
    }
    auto keys = *model::generate_device_keypair();
    core::LanPeer peer;
    peer.id = model::device_id_from_public_key(keys.public_key);
    peer.public_key = model::public_key_text(keys.public_key);
    peer.address = core::LanAddress { asio::ip::make_address("127.0.0.1"), closed_port, 0 };
    peer.last_seen = harness.clock.now();
    core->lan_peers().put(peer);

    core->lifecycle().network_changed().notify();
    ASSERT_TRUE(eventually([&] { return snapshots() == 1; }, 10s));
    harness.clock.advance(3900ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(snapshots(), 1u);
    harness.clock.advance(100ms);
    ASSERT_TRUE(eventually([&] { return snapshots() == 2; }, 10s));
    core->lifecycle().network_changed().notify();
    ASSERT_TRUE(eventually([&] { return snapshots() == 3; }, 10s));

    core->request_exit();
    core->lifecycle().network_changed().notify();
    ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(snapshots(), 3u);
    core->shutdown();
}

// The two paths of a heartbeat, as presence takes them: a LAN pass over the table, or one relay
// heartbeat to a computer the relay reports online.
enum class Path { Lan, Relay };

std::string path_name(const ::testing::TestParamInfo<Path>& info)
{
    return info.param == Path::Lan ? "Lan" : "Relay";
}

void heartbeat_from_to(LinkNode& from, LinkNode& to, Path path)
{
    switch (path) {
    case Path::Lan: {
        from.hear_on_lan(to);
        auto& presence = *from.presence;
        from.run(presence.lan_pass());
        return;
    }
    case Path::Relay:
        from.see_on_relay(to);
        from.run(from.presence->relay_heartbeat(to.id()));
        return;
    }
}

class EachHeartbeatPath : public ::testing::TestWithParam<Path> { };

INSTANTIATE_TEST_SUITE_P(Presence, EachHeartbeatPath, ::testing::Values(Path::Lan, Path::Relay), path_name);

TEST_P(EachHeartbeatPath, AHeartbeatCarriesDisplaysAndPausedStateBothWays)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay, presence_network_config()), b(relay, presence_network_config());
    form_group({ &a, &b }, InternetPolicy { true, false });
    give_group_secret({ &a, &b });
    a.input->set_displays(displays_named("a", 2));
    set_paused(*b.core, true);
    ASSERT_TRUE(core::apply_member_displays(*b.core, b.id(), displays_named("b", 1)));

    heartbeat_from_to(a, b, GetParam());
    EXPECT_EQ(layout_displays_of(*b.core, a.id()), displays_named("a", 2));
    EXPECT_EQ(pause_reported(*b.core, a.id()), false);
    EXPECT_EQ(layout_displays_of(*a.core, b.id()), displays_named("b", 1));
    EXPECT_EQ(pause_reported(*a.core, b.id()), true);
    // Each path is its own: a LAN heartbeat never takes the relay.
    EXPECT_EQ(relay->sessions(), GetParam() == Path::Relay ? 1u : 0u);
}

// A peer that takes the heartbeat's connection and never answers: the path's own bound ends it,
// with the path's own sentence.
TEST_P(EachHeartbeatPath, ASilentPeerEndsTheHeartbeatAtThePathsBound)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    form_group({ &a, &b }, InternetPolicy { true, false });
    give_group_secret({ &a, &b });
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, { asio::ip::make_address("127.0.0.1"), 0 });
    auto context = std::make_shared<network::NetworkContext>(*a.context);
    context->config.presence.relay_heartbeat_timeout = 200ms;
    context->config.member_links.control_relay_timeout = 1h;
    context->config.secure.relay_handshake_timeout = 1h;

    core::LanPeer target;
    target.id = b.id();
    target.public_key = b.public_key();
    target.address
        = core::LanAddress { asio::ip::make_address("127.0.0.1"), silent.local_endpoint().port(), 0 };
    std::unique_ptr<network::HeartbeatPath> path;
    std::string_view timed_out;
    if (GetParam() == Path::Lan) {
        path = std::make_unique<network::LanHeartbeatPath>(
            network::ProbeLinks { context->socket_options, context->config.secure },
            a.core->group().static_key(), network::OwnPresence {}, 200ms);
        timed_out = network::heartbeat_timed_out_text;
    } else {
        relay->set_mode(FakeRelay::Mode::Unanswered);
        a.see_on_relay(b);
        auto services = network::presence_services_over_core(a.handle, context);
        path = std::make_unique<network::RelayHeartbeatPath>(
            services.links, services.core, context->config.presence.relay_heartbeat_timeout);
        timed_out = network::relay_heartbeat_timed_out_text;
    }
    EXPECT_EQ(
        path->path(), GetParam() == Path::Lan ? model::ConnectionPath::Lan : model::ConnectionPath::Relay);
    auto reply = a.run(path->beat(target, network::Disclosure::OwnState));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().chain_text(), timed_out);

    if (GetParam() == Path::Relay) {
        // The relay heartbeat task says so at debug and records nothing.
        CapturedLog log;
        a.run(a.presence_with(context)->relay_heartbeat(b.id()));
        EXPECT_TRUE(log.contains("relay heartbeat to " + b.id() + " failed: relay heartbeat timed out"));
        EXPECT_FALSE(pause_reported(*a.core, b.id()));
    }
}

TEST(RelayPresence, WithoutTheInternetFallbackOrARelayHoldNoHeartbeatIsTried)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    form_group({ &a, &b });
    give_group_secret({ &a, &b });
    a.see_on_relay(b);
    a.run(a.presence->relay_heartbeat(b.id()));
    EXPECT_EQ(relay->sessions(), 0u);
    EXPECT_FALSE(pause_reported(*a.core, b.id()));
}

TEST(RelayPresence, SweepsComeAtTheFirstConnectedTickEverySixteenSecondsAndOnEveryChange)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    form_group({ &a, &b }, InternetPolicy { true, false });
    a.see_on_relay(b);
    set_paused(*b.core, true);
    auto set_status = [&](model::RelayStatus status) {
        a.core->relay().status.with_write([&](core::RelayStatusState& state) { state.status = status; });
    };
    set_status(model::RelayStatus::Connected);

    async::DrivenTime driven(a.harness.clock);
    const std::size_t idle = a.core->tasks().running() + 1; // with the loop
    ASSERT_TRUE(a.core->tasks().spawn(network::Presence::run_relay(a.presence), "relay presence"));
    // One tick of the loop: time moves on once the heartbeats it started have ended.
    auto tick = [&](std::size_t sessions_after) {
        a.harness.clock.advance(2s);
        b.harness.clock.advance(2s);
        EXPECT_TRUE(eventually([&] { return relay->sessions() == sessions_after; }, 10s));
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(eventually([&] { return a.core->tasks().running() == idle; }, 10s));
        EXPECT_EQ(relay->sessions(), sessions_after);
    };
    ASSERT_TRUE(eventually([&] { return relay->sessions() == 1; }, 10s));
    ASSERT_TRUE(eventually([&] { return a.core->tasks().running() == idle; }, 10s));
    EXPECT_EQ(pause_reported(*a.core, b.id()), true);

    for (int second = 2; second <= 14; second += 2)
        tick(1);
    tick(2); // 16 s after the first sweep
    a.input->set_displays(displays_named("a", 2));
    tick(3);
    set_paused(*a.core, true);
    tick(4);
    set_status(model::RelayStatus::Connecting);
    tick(4);
    set_status(model::RelayStatus::Connected);
    tick(5);
    // No computer online on the relay: the sweep happens and sends nothing.
    a.lose_on_relay(b);
    a.input->set_displays(displays_named("a", 3));
    tick(5);
    a.core->shutdown();
}

} // namespace
} // namespace velmora::testing
