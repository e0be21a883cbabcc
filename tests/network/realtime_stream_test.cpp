// The real-time stream between real cores on loopback, with the fake relay worker for the relay
// path: pause rules, the kept link and its order, one reconnect per event, path and address
// changes, the move back to the LAN that waits for held keys, and a soak of random link kills.

#include "base/environment.hpp"
#include "core/lan_peers.hpp"
#include "network/realtime_stream.hpp"
#include "network/support/link_nodes.hpp"
#include "support/eventually.hpp"
#include "support/socket_moves.hpp"

#include <gtest/gtest.h>
#include <random>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using model::ConnectionPath;
using model::KeyName;
using testing::FakeRelay;
using testing::LinkNode;

model::DatagramEvent pointer(double x)
{
    return model::RemoteInput { model::PointerInput { x, 0.5 } };
}
model::DatagramEvent key(KeyName name, bool down)
{
    return model::RemoteInput { model::KeyInput { name, down } };
}
model::DatagramEvent wheel()
{
    return model::RemoteInput { model::WheelInput { 0, 1 } };
}
model::DatagramEvent cursor()
{
    return model::Cursor { "lease", 0.1, 0.2, true };
}

Result<void> send(LinkNode& from, LinkNode& to, model::DatagramEvent event)
{
    const std::string target = to.id(); // borrowed by the send until it ends
    return from.run(send_realtime_event(from.core, from.context, target, std::move(event)));
}

std::string outcome(const Result<void>& result)
{
    return result ? "sent" : result.error().chain_text();
}

// Runs `body` on the slot while holding its lock, as a send would.
template <typename Body> void with_slot(LinkNode& from, LinkNode& to, Body body)
{
    auto task = [&]() -> async::Task<void> {
        auto slot = from.context->realtime_slots->slot_for(to.id());
        auto lock = co_await slot->stream_lock.lock();
        body(*slot);
    };
    from.run(task());
}

std::optional<ConnectionPath> kept_path(LinkNode& from, LinkNode& to)
{
    std::optional<ConnectionPath> path;
    with_slot(from, to, [&](RealtimeStreamSlot& slot) {
        if (slot.stream) path = slot.stream->path;
    });
    return path;
}

// The kept link's transport fails under it, as when the peer vanishes.
void break_kept_link(LinkNode& from, LinkNode& to)
{
    with_slot(from, to, [](RealtimeStreamSlot& slot) {
        if (!slot.stream) return;
        if (auto* tcp = slot.stream->link.tcp_stream()) {
            boost::system::error_code ignored;
            tcp->shutdown(tcp::socket::shutdown_both, ignored);
        } else if (auto* relay = slot.stream->link.relay_stream()) {
            relay->close();
        }
    });
}

struct Pair {
    Pair(testing::InternetPolicy policy = {}) { testing::form_group({ &a, &b }, policy); }
    std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
    LinkNode a { relay };
    LinkNode b { relay };
};

TEST(RealtimeStream, PauseRulesLetReleasesAndCursorsThrough)
{
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    struct Case {
        const char* name;
        bool local_paused;
        bool target_paused;
        model::DatagramEvent event;
        std::string expected;
    };
    const std::string local = "input sharing is paused on this computer";
    const std::string target = "target computer paused input sharing";
    const std::vector<Case> cases {
        { "local pointer", true, false, pointer(0.5), local },
        { "local press", true, false, key(KeyName::KeyA, true), local },
        { "local release", true, false, key(KeyName::KeyA, false), "sent" },
        { "local cursor", true, false, cursor(), "sent" },
        { "target press", false, true, key(KeyName::KeyA, true), target },
        { "target wheel", false, true, wheel(), target },
        { "target release", false, true, key(KeyName::KeyA, false), "sent" },
        { "target cursor", false, true, cursor(), "sent" },
        { "both paused, release", true, true, key(KeyName::KeyA, false), "sent" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        a.core->modify_persisted(
            [&](model::PersistedState& state) { state.settings.sharingPaused = item.local_paused; });
        a.core->presence().put_pause_report(
            b.id(), core::PauseReport { item.target_paused, a.harness.clock.now() });
        const auto sequence_before = a.core->counters().realtime_sequence.load();
        EXPECT_EQ(outcome(send(a, b, item.event)), item.expected);
        // A refused event takes no sequence number.
        EXPECT_EQ(
            a.core->counters().realtime_sequence.load() - sequence_before, item.expected == "sent" ? 1u : 0u);
    }
}

TEST(RealtimeStream, OneKeptLinkCarriesEventsInSequenceOrder)
{
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    ASSERT_TRUE(send(a, b, cursor()));
    EXPECT_EQ(a.core->counters().input_events_sent.load(), 0u); // cursors are not input
    // Two senders at once to one target: the slot's lock orders them on the wire.
    auto burst = [&](double base) -> async::Task<Result<void>> {
        const std::string target = b.id();
        for (int i = 0; i < 100; ++i) {
            auto event = pointer(base + i / 1000.0);
            VELMORA_CO_TRY(co_await send_realtime_event(a.core, a.context, target, std::move(event)));
        }
        co_return Result<void> {};
    };
    auto first = asio::co_spawn(a.executor(), burst(0.1), asio::use_future);
    auto second = asio::co_spawn(a.executor(), burst(0.5), asio::use_future);
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    ASSERT_TRUE(b.receiver->wait_for(201));
    auto received = b.receiver->received();
    ASSERT_EQ(received.size(), 201u);
    EXPECT_EQ(b.receiver->link_ids().size(), 1u);
    for (std::size_t i = 1; i < received.size(); ++i)
        ASSERT_LT(received[i - 1].payload.sequence, received[i].payload.sequence) << "at " << i;
    EXPECT_EQ(a.core->counters().input_events_sent.load(), 200u);
    EXPECT_EQ(kept_path(a, b), ConnectionPath::Lan);
}

// Sent from the real-time loop as input forwarding does, the stream is read there on the
// receiver too from its second message on; the moved link still counts as incoming and its
// end still releases what its sender held. Where sockets cannot change loops (wine) the link
// stays where it was read, and works there.
TEST(RealtimeStream, InputStreamRunsOnTheRealtimeLoopOfBothEnds)
{
    const bool moves = testing::sockets_move_between_loops();
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    auto send_from_loop = [&](model::DatagramEvent event) {
        auto task = [](LinkNode& from, std::string target,
                        model::DatagramEvent event) -> async::Task<Result<void>> {
            co_return co_await send_realtime_event(from.core, from.context, target, std::move(event));
        };
        return a.run_realtime(task(a, b.id(), std::move(event)));
    };
    ASSERT_EQ(outcome(send_from_loop(key(KeyName::KeyA, true))), "sent");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(outcome(send_from_loop(pointer(i / 20.0))), "sent");
    ASSERT_TRUE(b.receiver->wait_for(21));
    EXPECT_EQ(b.handlers->last_on_realtime_loop.load(), moves);
    EXPECT_EQ(b.receiver->link_ids().size(), 1u);
    EXPECT_EQ(b.context->admission->open_links(), 1u);
    EXPECT_EQ(b.receiver->held_count(), 1u);

    break_kept_link(a, b);
    EXPECT_TRUE(eventually([&] { return b.context->admission->open_links() == 0; }, 10s));
    EXPECT_TRUE(b.receiver->wait_until([](const auto& seen) { return seen.held_count() == 0; }));
    // The next event opens a fresh link from the loop, which moves over on the receiver too.
    ASSERT_EQ(outcome(send_from_loop(key(KeyName::KeyA, false))), "sent");
    ASSERT_EQ(outcome(send_from_loop(pointer(0.5))), "sent");
    ASSERT_TRUE(b.receiver->wait_for(23));
    EXPECT_EQ(b.handlers->last_on_realtime_loop.load(), moves);
    EXPECT_EQ(b.receiver->link_ids().size(), 2u);
}

TEST(RealtimeStream, BrokenLinkIsReplacedOnceWithTheSameEvent)
{
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    ASSERT_TRUE(send(a, b, key(KeyName::KeyA, true)));
    break_kept_link(a, b);
    const auto sequence = a.core->counters().realtime_sequence.load();
    ASSERT_EQ(outcome(send(a, b, pointer(0.3))), "sent");
    ASSERT_TRUE(b.receiver->wait_for(2));
    auto received = b.receiver->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].payload.sequence, sequence);
    EXPECT_NE(received[0].link_id, received[1].link_id);
    // The first link's end released its key on the receiver.
    EXPECT_TRUE(b.receiver->wait_until([](const auto& seen) { return seen.held_count() == 0; }));

    // When the fresh link fails too, its error is the result and the slot is left empty.
    ASSERT_TRUE(send(a, b, key(KeyName::KeyS, true)));
    break_kept_link(a, b);
    a.hear_on_lan(b, dead_port(a));
    auto failed = send(a, b, pointer(0.4));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().chain_text().starts_with("could not connect to 127.0.0.1:"))
        << failed.error().chain_text();
    with_slot(a, b, [](RealtimeStreamSlot& slot) {
        EXPECT_FALSE(slot.stream.has_value());
        EXPECT_TRUE(slot.held_inputs.empty());
    });
}

TEST(RealtimeStream, UnansweredLanFallsBackToTheRelayAndBacksOff)
{
    Pair pair({ true, false });
    auto& [relay, a, b] = pair;
    tcp::acceptor silent(a.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    silent.listen();
    a.hear_on_lan(b, silent.local_endpoint().port());
    a.see_on_relay(b);
    ASSERT_EQ(outcome(send(a, b, pointer(0.2))), "sent");
    EXPECT_EQ(kept_path(a, b), ConnectionPath::Relay);
    EXPECT_TRUE(a.core->presence().lan_backed_off(b.id()));
    ASSERT_TRUE(b.receiver->wait_for(1));
    EXPECT_TRUE(b.receiver->received()[0].over_relay);
    EXPECT_EQ(relay->priority_sessions(), 1u);
    // The back-off keeps the stream on the relay: no upgrade starts.
    ASSERT_TRUE(send(a, b, pointer(0.3)));
    with_slot(a, b, [](RealtimeStreamSlot& slot) { EXPECT_FALSE(slot.upgrade_running.load()); });
}

TEST(RealtimeStream, MovesBackToTheLanOnlyWithNoKeyHeld)
{
    Pair pair({ true, false });
    auto& [relay, a, b] = pair;
    a.see_on_relay(b);
    ASSERT_TRUE(send(a, b, key(KeyName::KeyA, true)));
    ASSERT_EQ(kept_path(a, b), ConnectionPath::Relay);

    // The LAN comes back while the key is down: the upgrade connects, then waits.
    a.hear_on_lan(b);
    ASSERT_TRUE(send(a, b, pointer(0.1)));
    ASSERT_TRUE(eventually([&] { return b.context->admission->open_links() >= 2; }, 10s))
        << "no upgrade link arrived";
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(send(a, b, pointer(0.2 + i / 100.0)));
        std::this_thread::sleep_for(5ms); // lets the waiting upgrade look again
    }
    ASSERT_TRUE(send(a, b, key(KeyName::KeyA, false)));
    // Once released, a later event goes over the LAN.
    ASSERT_TRUE(eventually(
        [&] {
            EXPECT_TRUE(send(a, b, pointer(0.9)));
            return kept_path(a, b) == ConnectionPath::Lan;
        },
        10s));
    ASSERT_TRUE(send(a, b, pointer(0.95)));
    ASSERT_TRUE(b.receiver->wait_until([](const auto& seen) { return !seen.received().back().over_relay; }));

    auto received = b.receiver->received();
    bool released = false;
    for (const auto& item : received) {
        const auto* input = std::get_if<model::RemoteInput>(&item.payload.event);
        if (input && std::holds_alternative<model::KeyInput>(*input))
            released = !std::get<model::KeyInput>(*input).down;
        if (!released) {
            EXPECT_TRUE(item.over_relay) << "an event before the release left the relay stream";
        }
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(b.receiver->held_count(), 0u);
}

TEST(RealtimeStream, FailedUpgradeBacksOffAndStartsNoOther)
{
    Pair pair({ true, false });
    auto& [relay, a, b] = pair;
    a.see_on_relay(b);
    ASSERT_TRUE(send(a, b, pointer(0.1)));
    a.hear_on_lan(b, dead_port(a));
    ASSERT_TRUE(send(a, b, pointer(0.2)));
    ASSERT_TRUE(eventually([&] { return a.core->presence().lan_backed_off(b.id()); }, 10s));
    ASSERT_TRUE(eventually(
        [&] {
            bool running = true;
            with_slot(a, b, [&](RealtimeStreamSlot& slot) { running = slot.upgrade_running.load(); });
            return !running;
        },
        10s));
    ASSERT_TRUE(send(a, b, pointer(0.3)));
    with_slot(a, b, [](RealtimeStreamSlot& slot) { EXPECT_FALSE(slot.upgrade_running.load()); });
    EXPECT_EQ(kept_path(a, b), ConnectionPath::Relay);
}

TEST(RealtimeStream, AddressChangeWaitsForTheHeldKeysRelease)
{
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    ASSERT_TRUE(send(a, b, key(KeyName::KeyA, true)));
    a.hear_on_lan(b, dead_port(a)); // the member moved, as far as the table knows
    ASSERT_TRUE(send(a, b, pointer(0.5)));
    ASSERT_TRUE(send(a, b, key(KeyName::KeyA, false)));
    ASSERT_TRUE(b.receiver->wait_for(3));
    EXPECT_EQ(b.receiver->link_ids().size(), 1u); // the release took the press's stream
    EXPECT_EQ(b.receiver->held_count(), 0u);
    // With nothing held the next event drops the stream and dials the new address.
    auto moved = send(a, b, pointer(0.6));
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().chain_text().starts_with("could not connect to 127.0.0.1:"))
        << moved.error().chain_text();
}

TEST(RealtimeStream, PathRulesDropStreamsThatMayNoLongerBeUsed)
{
    Pair pair({ true, false });
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    a.see_on_relay(b);
    ASSERT_TRUE(send(a, b, pointer(0.1)));
    ASSERT_EQ(kept_path(a, b), ConnectionPath::Lan);
    // A LAN back-off with the relay able to carry the stream moves it there.
    a.core->presence().record_lan_failure(b.id());
    ASSERT_TRUE(send(a, b, pointer(0.2)));
    EXPECT_EQ(kept_path(a, b), ConnectionPath::Relay);
    // A relay stream whose member the relay no longer reports is dropped; nothing else works.
    a.lose_on_relay(b);
    a.forget_lan_contact(b);
    auto offline = send(a, b, pointer(0.3));
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().chain_text(), "the computer is not reachable through the Internet relay");
    EXPECT_FALSE(kept_path(a, b).has_value());
}

TEST(RealtimeStream, OutsideClosingLeavesABusySlotAlone)
{
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    ASSERT_TRUE(send(a, b, pointer(0.1)));
    a.context->realtime_slots->close_on_path(b.id(), ConnectionPath::Relay);
    EXPECT_EQ(kept_path(a, b), ConnectionPath::Lan); // another path: kept
    with_slot(a, b, [&](RealtimeStreamSlot&) {
        a.context->realtime_slots->close_on_path(b.id(), ConnectionPath::Lan); // busy: nothing happens
    });
    EXPECT_EQ(kept_path(a, b), ConnectionPath::Lan);
    a.core->ports().network->close_peer_link_on_path(b.id(), ConnectionPath::Lan);
    EXPECT_FALSE(kept_path(a, b).has_value());
    ASSERT_TRUE(send(a, b, pointer(0.2)));
    a.context->realtime_slots->close_lan_links();
    EXPECT_FALSE(kept_path(a, b).has_value());
}

// Random presses, releases, moves and link kills from either end; in the end no key is held on
// the receiver and every press it saw was matched by a release (its own, or the one its link's
// end made).
TEST(RealtimeStream, SoakOfLinkKillsLeavesNoKeyHeld)
{
    const auto environment = process_environment().get("VELMORA_SOAK_SECONDS");
    const auto seconds = std::chrono::seconds(environment ? std::stoi(*environment) : 30);
    Pair pair;
    auto& [relay, a, b] = pair;
    a.hear_on_lan(b);
    std::mt19937 random(20261216);
    const std::array keys { KeyName::KeyA, KeyName::KeyS, KeyName::KeyD, KeyName::ShiftLeft,
        KeyName::ControlLeft };
    std::set<KeyName> held;
    std::size_t events = 0, kills = 0, failures = 0;
    const auto until = std::chrono::steady_clock::now() + seconds;
    while (std::chrono::steady_clock::now() < until && events < 200'000) {
        const int roll = static_cast<int>(random() % 100);
        if (roll < 3) {
            break_kept_link(a, b);
            ++kills;
            continue;
        }
        if (roll < 5) {
            b.handlers->end_next_link = true;
            ++kills;
        }
        model::DatagramEvent event = pointer((random() % 1000) / 1000.0);
        if (roll < 40) {
            auto name = keys[random() % keys.size()];
            const bool down = !held.contains(name);
            event = key(name, down);
            if (down)
                held.insert(name);
            else
                held.erase(name);
        }
        if (!send(a, b, std::move(event))) ++failures;
        ++events;
    }
    for (auto name : held)
        (void)send(a, b, key(name, false));
    ASSERT_TRUE(b.receiver->wait_until([](const auto& seen) { return seen.held_count() == 0; }))
        << b.receiver->held_count() << " keys still held";
    EXPECT_EQ(b.receiver->presses(), b.receiver->releases());
    // Per link the receiver saw sequence numbers only grow.
    std::map<std::string, std::uint64_t> last;
    for (const auto& item : b.receiver->received()) {
        auto& previous = last[item.link_id];
        ASSERT_LT(previous, item.payload.sequence);
        previous = item.payload.sequence;
    }
    std::printf("soak: %zu events, %zu kills, %zu failed sends, %zu links, %zu presses\n", events, kills,
        failures, last.size(), b.receiver->presses());
}

} // namespace
} // namespace velmora::network
