// The relay worker on a started core against the Python test relay on loopback. Program time
// is a manual clock: back-off waits of 30 s and more pass by advancing it, never by sleeping.

#include "base/async/timer.hpp"
#include "base/base64.hpp"
#include "core/relay_view.hpp"
#include "core/support/core_harness.hpp"
#include "protocol/secure/memory_relay_stream.hpp"
#include "relay/relay_peer_links.hpp"
#include "relay/relay_refusals.hpp"
#include "relay/relay_tasks.hpp"
#include "support/eventually.hpp"
#include "test_relay_process.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;
using velmora::testing::eventually;

// How long a test waits in real time for the worker to reach a state before it fails.

class RelayWorker : public ::testing::Test {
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
        // Before the core exists, so that every timer reads the manual clock.
        driven = std::make_unique<async::DrivenTime>(harness.clock);
        auto started = harness.start();
        ASSERT_TRUE(started.has_value()) << started.error().chain_text();
        core = started->core;
        environment.set("VELMORA_RELAY_URL", relay_url("ws_port"));
    }

    void TearDown() override
    {
        if (core) core->shutdown();
        core.reset();
    }

    std::string relay_url(const std::string& port_name)
    {
        return "ws://127.0.0.1:" + std::to_string(relay->port(port_name)) + "/v2/connect";
    }

    void kick(int code) { relay->command({ { "cmd", "kick" }, { "code", code } }); }
    void configure(nlohmann::json config) { relay->command({ { "cmd", "set" }, { "config", config } }); }
    std::size_t relay_events(const std::string& kind)
    {
        std::size_t count = 0;
        const auto answer = relay->command({ { "cmd", "events" } });
        for (const auto& event : answer["events"])
            count += event["kind"] == kind;
        return count;
    }

    void give_group(bool fallback, std::uint8_t secret_byte = 0x24)
    {
        core->modify_persisted([&](model::PersistedState& state) {
            model::PersistedGroup group;
            group.state.id = "group-1";
            group.state.name = "Desk";
            if (fallback) group.state.internet = model::GroupInternetPolicy { true, false, 1, "someone" };
            group.secret = model::SecretText(base64url_encode(std::vector<std::uint8_t>(32, secret_byte)));
            state.group = std::move(group);
        });
    }
    void set_fallback(bool enabled)
    {
        core->modify_persisted([&](model::PersistedState& state) {
            state.group->state.internet = model::GroupInternetPolicy { enabled, false, 2, "someone" };
        });
    }

    // The relay client's parts as the process builds them, over this core.
    RelayClientParts parts()
    {
        return { core::make_relay_view(std::make_shared<core::CoreHandle>(core)),
            relay_peer_links(core->ports().network), presence };
    }

    void start(RelaySessionRunner runner = {})
    {
        RelayTaskOptions options;
        options.environment = &environment;
        options.run_session = std::move(runner);
        ASSERT_TRUE(start_relay_tasks(
            parts(), [](core::IncomingRelayStream) {}, std::move(options)));
    }

    model::RelayStatus status() { return core->relay().status.copy().status; }
    std::optional<std::string> status_text() { return core->relay().status.copy().error; }
    bool reaches(model::RelayStatus wanted)
    {
        return eventually([&] { return status() == wanted; }, 20s);
    }

    // The relay statuses the snapshots carried, in order, from the `from`-th event on.
    std::vector<std::string> snapshot_statuses(std::size_t from = 0)
    {
        std::vector<std::string> statuses;
        auto events = harness.recording.shell->events();
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].name != "velmora://snapshot") continue;
            auto payload = nlohmann::json::parse(events[i].payload);
            auto value = payload["runtime"]["relayStatus"].get<std::string>();
            if (statuses.empty() || statuses.back() != value) statuses.push_back(value);
        }
        return statuses;
    }

    // Asks for a relay stream; the answer's error text, or "stream" for a stream.
    std::unique_ptr<async::OneShotReceiver<core::RelayStreamResult>> ask_for_stream()
    {
        auto [sender, receiver] = async::make_one_shot<core::RelayStreamResult>();
        EXPECT_TRUE(
            core->relay().requests.try_send(core::OpenStreamRequest { "peer-1", std::move(sender), false }));
        return std::make_unique<async::OneShotReceiver<core::RelayStreamResult>>(std::move(receiver));
    }
    std::string answer_of(async::OneShotReceiver<core::RelayStreamResult>& receiver)
    {
        std::optional<core::RelayStreamResult> answer;
        eventually([&] { return (answer = receiver.try_receive()).has_value(); }, 20s);
        if (!answer) return "no answer";
        return *answer ? std::string("stream") : answer->error().message();
    }
    std::string ask_and_answer()
    {
        auto receiver = ask_for_stream();
        return answer_of(*receiver);
    }

    void send_network_event(bool changed)
    {
        core::NetworkEventRequest event;
        event.changed = changed;
        if (changed) event.addresses = std::make_shared<const std::set<boost::asio::ip::address>>();
        ASSERT_TRUE(core->relay().requests.try_send(std::move(event)));
    }

    enum class ExitSeenBy { WakeUp, Request };
    void exit_during_back_off(ExitSeenBy seen_by)
    {
        configure({ { "upgrade_status", 404 } });
        give_group(true);
        start();
        ASSERT_TRUE(reaches(model::RelayStatus::Error));
        expect_still_waiting();
        core->request_exit();
        if (seen_by == ExitSeenBy::Request)
            EXPECT_EQ(ask_and_answer(), shutting_down_text);
        else
            harness.clock.advance(500ms);
        ASSERT_TRUE(reaches(model::RelayStatus::Disabled));
        // The worker has ended: its receiving end is gone.
        EXPECT_TRUE(eventually([&] { return core->relay().requests.receiver_gone(); }, 20s));
    }

    // Connected, with the session running and the snapshot of its status gone out.
    bool connect_and_settle()
    {
        give_group(true);
        start();
        return reaches(model::RelayStatus::Connected)
            && ask_and_answer() == "The computer is not reachable through the Internet relay";
    }

    // A wait that still runs answers a stream request with the reconnecting sentence.
    void expect_still_waiting() { EXPECT_EQ(ask_and_answer(), reconnecting_text); }

    static inline test::TestRelayProcess* relay = nullptr;
    velmora::testing::CoreHarness harness;
    std::unique_ptr<async::DrivenTime> driven;
    std::shared_ptr<core::AppCore> core;
    std::shared_ptr<RelayPresence> presence = std::make_shared<RelayPresence>();
    FakeEnvironment environment;
};

TEST_F(RelayWorker, WithoutAGroupItStaysDisabledAndRefusesStreamsAtOnce)
{
    start();
    EXPECT_EQ(ask_and_answer(), fallback_off_text);
    harness.clock.advance(2s);
    EXPECT_EQ(ask_and_answer(), fallback_off_text);
    EXPECT_EQ(status(), model::RelayStatus::Disabled);
    EXPECT_EQ(relay_events("upgrade"), 0u);
}

TEST_F(RelayWorker, TurningFallbackOnConnectsWithinHalfASecond)
{
    give_group(false);
    start();
    EXPECT_EQ(ask_and_answer(), fallback_off_text); // idling
    const auto events_before = harness.recording.shell->events().size();
    set_fallback(true);
    harness.clock.advance(500ms);
    ASSERT_TRUE(reaches(model::RelayStatus::Connected)) << status_text().value_or("");
    const std::vector<std::string> shown { "connecting", "connected" };
    // The snapshot goes out just after the status is stored.
    EXPECT_TRUE(eventually([&] { return snapshot_statuses(events_before) == shown; }, 20s))
        << ::testing::PrintToString(snapshot_statuses(events_before));
    EXPECT_EQ(core->relay().connection_count.load(), 1u);
    EXPECT_TRUE(eventually([&] { return relay_events("authenticated") == 1; }, 20s));
    // No session to a peer exists on this connection.
    EXPECT_EQ(ask_and_answer(), "The computer is not reachable through the Internet relay");

    // Fallback off again: the session returns as not wanted and the worker idles.
    set_fallback(false);
    harness.clock.advance(1s);
    ASSERT_TRUE(reaches(model::RelayStatus::Disabled));
    EXPECT_TRUE(eventually([&] { return relay_events("disconnected") == 1; }, 20s));
}

TEST_F(RelayWorker, TheEnvironmentVariableOverridesTheSettingAndIsReadBeforeEachAttempt)
{
    give_group(true);
    // The stored setting points at the test relay; an empty variable overrides it.
    core->modify_persisted(
        [&](model::PersistedState& state) { state.settings.relayUrl = relay_url("ws_port"); });
    environment.set("VELMORA_RELAY_URL", "");
    start();
    ASSERT_TRUE(reaches(model::RelayStatus::Error));
    EXPECT_TRUE(status_text()->starts_with("encrypted relay URL is invalid: ")) << *status_text();
    EXPECT_EQ(relay_events("upgrade"), 0u);
    // Without the variable the setting counts, from the next attempt on.
    expect_still_waiting();
    environment.unset("VELMORA_RELAY_URL");
    harness.clock.advance(1s);
    ASSERT_TRUE(reaches(model::RelayStatus::Connected)) << status_text().value_or("");
}

TEST_F(RelayWorker, AnUnsupportedVersionWaitsThirtySecondsThenSixty)
{
    configure({ { "upgrade_status", 404 } });
    give_group(true);
    start();
    ASSERT_TRUE(reaches(model::RelayStatus::Error));
    EXPECT_EQ(status_text(), "The Internet relay does not support this version of Velmora");
    EXPECT_EQ(relay_events("refused"), 1u);

    expect_still_waiting();
    harness.clock.advance(29900ms);
    expect_still_waiting();
    EXPECT_EQ(relay_events("refused"), 1u);
    harness.clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return relay_events("refused") == 2; }, 20s));
    ASSERT_TRUE(reaches(model::RelayStatus::Error));

    expect_still_waiting();
    harness.clock.advance(59900ms);
    expect_still_waiting();
    EXPECT_EQ(relay_events("refused"), 2u);
    harness.clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return relay_events("refused") == 3; }, 20s));
}

TEST_F(RelayWorker, AMissingSubprotocolTakesTheSamePathAsARefusedVersion)
{
    configure({ { "subprotocol", "none" } });
    give_group(true);
    start();
    ASSERT_TRUE(reaches(model::RelayStatus::Error));
    EXPECT_EQ(status_text(), "The Internet relay does not support this version of Velmora");
}

TEST_F(RelayWorker, RetryAfterIsWaitedOutAndAnInterfaceChangeOnlyResetsTheCount)
{
    configure({ { "upgrade_status", 503 }, { "retry_after", "45" } });
    give_group(true);
    start();
    ASSERT_TRUE(reaches(model::RelayStatus::Error));
    EXPECT_EQ(status_text(), "encrypted relay refused the connection with 503 Service Unavailable");

    expect_still_waiting();
    harness.clock.advance(10s);
    send_network_event(true);
    harness.clock.advance(34900ms);
    expect_still_waiting(); // the change did not cut the wait
    EXPECT_EQ(relay_events("refused"), 1u);

    // The next attempt counts as a first one: a version refusal then waits 30 s, not 60 s.
    configure({ { "upgrade_status", 404 } });
    harness.clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return relay_events("refused") == 2; }, 20s));
    ASSERT_TRUE(eventually(
        [&] { return status_text() == "The Internet relay does not support this version of Velmora"; }, 20s));
    expect_still_waiting();
    harness.clock.advance(30100ms);
    ASSERT_TRUE(eventually([&] { return relay_events("refused") == 3; }, 20s));
}

TEST_F(RelayWorker, AResumeFromSleepEndsAJitteredWaitAtOnce)
{
    configure({ { "upgrade_status", 500 } });
    give_group(true);
    start();
    ASSERT_TRUE(reaches(model::RelayStatus::Error));
    EXPECT_EQ(status_text(), "encrypted relay refused the connection with 500 Internal Server Error");
    // Let the count rise until the jittered wait may last up to 30 s, then resume from sleep.
    for (int refused = 2; refused <= 8; ++refused) {
        expect_still_waiting();
        harness.clock.advance(30s);
        ASSERT_TRUE(
            eventually([&] { return relay_events("refused") == static_cast<std::size_t>(refused); }, 20s));
    }
    expect_still_waiting();
    send_network_event(false);
    ASSERT_TRUE(eventually([&] { return relay_events("refused") == 9; }, 20s));
}

TEST_F(RelayWorker, LosingTheRelayReconnectsAndForgetsEveryPresentPeer)
{
    ASSERT_TRUE(connect_and_settle());
    for (const char* peer : { "a", "b", "c" })
        presence->put(std::string("peer-") + peer, std::string("key-") + peer);
    const auto snapshots_before = harness.recording.shell->event_count("velmora://snapshot");

    kick(1000);
    ASSERT_TRUE(reaches(model::RelayStatus::Error));
    // A normal close after a short session is shown, with the relay's code.
    EXPECT_EQ(status_text(), "encrypted relay closed the connection (1000)");
    std::size_t closed = 0;
    for (const auto& call : harness.recording.log->calls())
        closed += call.starts_with("close_peer_link_on_path peer-") && call.ends_with(" relay");
    EXPECT_EQ(closed, 3u);
    EXPECT_TRUE(presence->members().empty());
    // One snapshot per forgotten peer, then the status change.
    EXPECT_TRUE(eventually(
        [&] { return harness.recording.shell->event_count("velmora://snapshot") == snapshots_before + 4; },
        20s));

    expect_still_waiting();
    harness.clock.advance(250ms);
    ASSERT_TRUE(reaches(model::RelayStatus::Connected));
    EXPECT_TRUE(eventually([&] { return relay_events("authenticated") == 2; }, 20s));
}

TEST_F(RelayWorker, ANormalCloseAfterALongSessionReconnectsWithoutShowingAnError)
{
    ASSERT_TRUE(connect_and_settle());
    const auto events_before = harness.recording.shell->events().size();
    // A long session stays alive on answered pings: time moves a second at a time so each
    // ping is answered before the silence limit.
    for (int second = 0; second < 31; ++second) {
        harness.clock.advance(1s);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(eventually([&] { return core->relay().pong_count.load() >= 2; }, 20s));
    kick(1000);
    ASSERT_TRUE(reaches(model::RelayStatus::Connecting));
    expect_still_waiting();
    harness.clock.advance(2s); // the short delay is at most 1,999 ms
    ASSERT_TRUE(reaches(model::RelayStatus::Connected));
    const std::vector<std::string> shown { "connecting", "connected" };
    // The snapshot goes out just after the status is stored.
    EXPECT_TRUE(eventually([&] { return snapshot_statuses(events_before) == shown; }, 20s))
        << ::testing::PrintToString(snapshot_statuses(events_before));
}

TEST_F(RelayWorker, SignInRefusalsShowTheirSentences)
{
    struct Case {
        nlohmann::json config;
        std::string text;
    };
    const Case cases[] = {
        { { { "fault", { { "step", "authenticated" }, { "action", "close" }, { "code", 4004 } } } },
            "The relay group is full" },
        { { { "fault", { { "step", "authenticated" }, { "action", "close" }, { "code", 4003 } } } },
            "The relay did not accept this computer's group membership" },
        { { { "fault", { { "step", "challenge" }, { "action", "close" }, { "code", 4009 } } } },
            "Another computer is using this computer's identity" },
    };
    give_group(true);
    bool started = false;
    for (const auto& entry : cases) {
        relay->command({ { "cmd", "reset" } });
        configure(entry.config);
        // The stepped waits are at most 600 s; every round begins a fresh attempt.
        if (started) {
            expect_still_waiting();
            harness.clock.advance(601s);
        } else {
            start();
        }
        started = true;
        ASSERT_TRUE(eventually([&] { return status_text() == entry.text; }, 20s))
            << entry.config.dump() << ": " << status_text().value_or("");
    }
}

// Either the next wake-up (at most 500 ms of program time) or a request sees the exit; the
// request met on the way out is answered that Velmora is shutting down.
TEST_F(RelayWorker, ExitingDuringABackOffStopsAtTheNextWakeUp)
{
    exit_during_back_off(ExitSeenBy::WakeUp);
}

TEST_F(RelayWorker, ExitingDuringABackOffAnswersTheRequestThatMeetsIt)
{
    exit_during_back_off(ExitSeenBy::Request);
}

TEST(RelayRefusals, EveryQueuedStreamRequestGetsTheTextAndOthersAreDropped)
{
    auto [sender, receiver] = async::make_channel<core::RelayRequest>();
    auto first = async::make_one_shot<core::RelayStreamResult>();
    auto second = async::make_one_shot<core::RelayStreamResult>();
    auto gone = async::make_one_shot<core::RelayStreamResult>();
    EXPECT_TRUE(sender.try_send(core::OpenStreamRequest { "a", std::move(first.sender), false }));
    EXPECT_TRUE(sender.try_send(core::StreamClosedRequest {}));
    EXPECT_TRUE(sender.try_send(core::OpenStreamRequest { "b", std::move(second.sender), true }));
    EXPECT_TRUE(sender.try_send(core::NetworkEventRequest {}));
    {
        auto dropped = std::move(gone.receiver);
    } // a requester that went away
    EXPECT_TRUE(sender.try_send(core::OpenStreamRequest { "c", std::move(gone.sender), false }));
    refuse_queued_relay_requests(receiver, shutting_down_text);
    EXPECT_EQ(receiver.queued(), 0u);
    for (auto* answer : { &first.receiver, &second.receiver }) {
        auto result = answer->try_receive();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error().message(), shutting_down_text);
    }
}

TEST_F(RelayWorker, ASecondStartStartsNothing)
{
    start();
    EXPECT_FALSE(start_relay_tasks(
        parts(), [](core::IncomingRelayStream) {}, RelayTaskOptions { &environment }));
}

TEST_F(RelayWorker, StreamsOfferedBySessionsReachTheAcceptorsHandler)
{
    give_group(true);
    std::atomic<int> served { 0 };
    RelayTaskOptions options;
    options.environment = &environment;
    options.run_session = [](RelaySessionInputs inputs) -> async::Task<RelaySessionOutcome> {
        auto executor = co_await boost::asio::this_coro::executor;
        for (int i = 0; i < 3; ++i) {
            auto [ours, theirs] = secure::make_memory_relay_stream_pair(executor);
            EXPECT_TRUE(inputs.incoming_streams.try_send(
                core::IncomingRelayStream { "peer-" + std::to_string(i), std::move(ours) }));
        }
        co_return RelaySessionOutcome { RelaySessionEnd::Stop, std::nullopt };
    };
    ASSERT_TRUE(start_relay_tasks(
        parts(), [&](core::IncomingRelayStream) { ++served; }, std::move(options)));
    EXPECT_TRUE(eventually([&] { return served.load() == 3; }, 20s));
    // The session said Stop: the worker shows disabled and ends.
    EXPECT_TRUE(reaches(model::RelayStatus::Disabled));
}

} // namespace
} // namespace velmora::relay
