// The relay connection's state machine with explicit time: the control plane, sessions and
// streams, requests and ticks, without a socket.

#include "base/async/runtime.hpp"
#include "base/base64.hpp"
#include "relay/relay_control_plane.hpp"
#include "relay/relay_session_loop.hpp"
#include "relay/relay_sessions.hpp"
#include "relay/relay_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::relay {
namespace {

using namespace std::chrono_literals;

const Instant clock_start = Instant {} + 1000s;

std::string key_text(std::uint8_t byte)
{
    return base64url_encode(std::vector<std::uint8_t>(32, byte));
}
std::string device(std::uint8_t byte)
{
    return std::string(22, '0') + fmt::format("{:02x}", byte);
}

class FakeCore final : public RelaySessionCore {
public:
    std::vector<core::RelayPeerKey> members;
    std::uint64_t epoch = 0;
    std::string own = key_text(0xee);
    std::optional<RelaySessionEnd> recheck_answer;
    std::vector<std::string> closed_links;
    std::vector<std::string> greeted;
    int snapshots = 0;

    std::vector<core::RelayPeerKey> peer_keys() override { return members; }
    bool is_lan_reachable(const std::string&) override { return false; }
    void wake_lan_presence() override { }
    void emit_snapshot() override { ++snapshots; }
    void close_relay_link(const std::string& id) override { closed_links.push_back(id); }
    void greet_peer(const std::string& id) override { greeted.push_back(id); }
    std::uint64_t membership_epoch() override { return epoch; }
    std::string own_key_text() override { return own; }
    std::optional<RelaySessionEnd> recheck(Instant) override { return recheck_answer; }
};

class SessionState : public ::testing::Test {
protected:
    SessionState()
    {
        for (std::uint8_t i = 1; i <= 3; ++i)
            core.members.push_back({ device(i), key_text(i) });
        relay = std::make_shared<core::RelayShared>();
        auto [sender, receiver] = async::make_channel<core::IncomingRelayStream>(64);
        incoming = std::move(receiver);
        RelaySessionTemplate templ;
        templ.queues = channels.queues;
        templ.pacer
            = std::make_shared<async::Guarded<RelayPacer>>(make_relay_pacer(600, 8388608, clock_start));
        templ.requests = relay->requests;
        channels.queues.reset();
        Authenticated authenticated;
        authenticated.max_group_devices = max_group_devices;
        state = start_session_state(core, relay, presence, random, authenticated, templ, RelayTimings {},
            std::move(sender), clock_start);
    }

    // The controls the writer would send, in order, as JSON; frames are counted apart.
    std::vector<nlohmann::json> controls()
    {
        std::vector<nlohmann::json> out;
        while (auto item = channels.source.priority.try_receive()) {
            if (item->kind == RelayWriterItem::Kind::Control)
                out.push_back(nlohmann::json::parse(item->text));
            else
                frames.push_back(std::move(*item));
        }
        while (auto item = channels.source.normal.try_receive())
            frames.push_back(std::move(*item));
        return out;
    }

    void text(const nlohmann::json& control, Instant now = clock_start)
    {
        RelayRead read;
        read.message.text = true;
        read.message.data = control.dump();
        EXPECT_FALSE(handle_relay_message(*state, read, now));
    }
    void online(std::uint8_t who)
    {
        text({ { "type", "peer_online" }, { "peer_device_id", device(who) },
            { "peer_public_key_b64", key_text(who) } });
    }
    std::string ready(
        std::uint8_t who, std::optional<std::string> request_id = std::nullopt, std::uint8_t session = 0)
    {
        UuidBytes id {};
        id[0] = session ? session : who;
        nlohmann::json control = { { "type", "session_ready" }, { "session_id", uuid_text(id) },
            { "peer_device_id", device(who) }, { "peer_public_key_b64", key_text(who) } };
        if (request_id) control["request_id"] = *request_id;
        text(control);
        return uuid_text(id);
    }
    void binary(const UuidBytes& session, std::uint64_t sequence, StreamFrameKind kind,
        const UuidBytes& stream, std::vector<std::uint8_t> body = {})
    {
        auto payload = build_stream_frame(kind, stream, body);
        auto frame = build_relay_frame(session, sequence, payload);
        ASSERT_TRUE(frame.has_value());
        RelayRead read;
        read.message.data.assign(frame->begin(), frame->end());
        EXPECT_FALSE(handle_relay_message(*state, read, clock_start));
    }
    async::OneShotReceiver<core::RelayStreamResult> ask(std::uint8_t who, Instant now = clock_start)
    {
        auto [reply, answer] = async::make_one_shot<core::RelayStreamResult>();
        EXPECT_FALSE(handle_relay_request(
            *state, core::OpenStreamRequest { device(who), std::move(reply), false }, std::nullopt, now));
        return std::move(answer);
    }
    static std::string answer_text(async::OneShotReceiver<core::RelayStreamResult>& answer)
    {
        auto result = answer.try_receive();
        if (!result) return "no answer";
        return *result ? "stream" : result->error().user_text();
    }

    std::uint64_t max_group_devices = 64;
    FakeCore core;
    OpenSslRandom random;
    RelayWriterChannels channels = make_relay_writer_channels();
    std::shared_ptr<core::RelayShared> relay;
    std::shared_ptr<RelayPresence> presence = std::make_shared<RelayPresence>();
    async::ChannelReceiver<core::IncomingRelayStream> incoming;
    std::unique_ptr<RelaySessionState> state;
    std::vector<RelayWriterItem> frames;
};

TEST_F(SessionState, StartsWithASortedPeerListWithoutItselfAndThenOnlySendsItWhenItChanges)
{
    core.members.push_back({ device(9), key_text(0xee) }); // our own key
    core.members.push_back({ device(8), key_text(1) }); // a duplicate key
    core.members.push_back({ device(7), key_text(4) + "=" }); // not canonical
    sync_relay_peers(*state, true, clock_start);
    auto sent = controls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "set_peers");
    std::vector<std::string> expected { key_text(1), key_text(2), key_text(3) };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent[0]["peers"].get<std::vector<std::string>>(), expected);
    sync_relay_peers(*state, false, clock_start);
    EXPECT_TRUE(controls().empty());
}

TEST_F(SessionState, AStreamRequestParksUntilTheSessionIsReadyAndThenGetsAStream)
{
    auto absent = ask(1);
    EXPECT_EQ(answer_text(absent), "The computer is not reachable through the Internet relay");
    online(1);
    auto opens = controls();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["type"], "open_session");
    auto parked = ask(1);
    EXPECT_EQ(answer_text(parked), "no answer");
    ready(1, opens[0]["request_id"].get<std::string>());
    EXPECT_EQ(answer_text(parked), "stream");
    EXPECT_TRUE(state->pending_opens.empty());
    EXPECT_EQ(core.greeted, std::vector<std::string> { device(1) });
    // The stream's Open went out; the answer, dropped here, closed it again.
    controls();
    ASSERT_EQ(frames.size(), 2u);
    auto open = read_stream_frame(frames[0].frame);
    EXPECT_EQ(std::get<StreamFrame>(*open).kind, StreamFrameKind::Open);
}

TEST_F(SessionState, SixteenRequestsWaitForOnePeerAndTheSeventeenthIsRefused)
{
    online(2);
    std::vector<async::OneShotReceiver<core::RelayStreamResult>> waiting;
    for (int i = 0; i < 16; ++i)
        waiting.push_back(ask(2));
    auto refused = ask(2);
    EXPECT_EQ(answer_text(refused), "Too many encrypted relay streams are waiting");
    end_relay_sessions(*state);
    for (auto& answer : waiting)
        EXPECT_EQ(answer_text(answer), "The Internet relay connection ended");
}

TEST_F(SessionState, AFailedOpenFailsItsWaitersAndRetriesWithGrowingDelays)
{
    online(1);
    auto waiter = ask(1);
    const auto sent = controls();
    text({ { "type", "session_failed" }, { "request_id", sent[0]["request_id"] }, { "code", "offline" } });
    EXPECT_EQ(answer_text(waiter), "The encrypted relay session is not available");
    std::vector<std::int64_t> delays;
    for (int attempt = 0; attempt < 7; ++attempt) {
        auto& retry = state->session_retries.at(device(1));
        delays.push_back(
            std::chrono::duration_cast<std::chrono::seconds>(*retry.next_attempt - clock_start).count());
        fail_session_request(*state, device(1), clock_start);
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t> { 1, 2, 4, 8, 16, 30, 30 }));
}

TEST(SessionRetryDelay, DoublesFromOneSecondToThirty)
{
    const std::pair<std::uint32_t, std::chrono::seconds> rows[] = {
        { 0, 1s }, // no failure counted yet
        { 1, 1s }, { 2, 2s }, { 5, 16s }, { 6, 30s }, // 32 s is cut to the cap
        { 1000, 30s }, { UINT32_MAX, 30s }, // a saturated count
    };
    for (const auto& [attempt, expected] : rows)
        EXPECT_EQ(session_retry_delay(attempt), expected) << "attempt " << attempt;
}

TEST_F(SessionState, ARelayThatAnnouncesAPeerUnderAnotherMembersIdIsIgnored)
{
    // Member 2's key under member 1's id, and our own key under a member's id.
    text({ { "type", "peer_online" }, { "peer_device_id", device(1) },
        { "peer_public_key_b64", key_text(2) } });
    text({ { "type", "peer_online" }, { "peer_device_id", device(1) }, { "peer_public_key_b64", core.own } });
    EXPECT_TRUE(presence->members().empty());
    // A session announced for such a pair is closed at once.
    UuidBytes id { 0x44 };
    text({ { "type", "session_ready" }, { "session_id", uuid_text(id) }, { "peer_device_id", device(1) },
        { "peer_public_key_b64", key_text(2) } });
    auto sent = controls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "close_session");
    EXPECT_TRUE(state->sessions.empty());
}

TEST_F(SessionState, FramesOfASessionMustRiseAndDataMustStayWithinCredit)
{
    online(1);
    controls();
    ready(1);
    const UuidBytes session { 1 };
    const UuidBytes stream { 0x77 };
    binary(session, 5, StreamFrameKind::Open, stream);
    auto offered = incoming.try_receive();
    ASSERT_TRUE(offered);
    // Exactly the credit is accepted, one byte more resets the stream.
    binary(session, 6, StreamFrameKind::Data, stream, std::vector<std::uint8_t>(262100, 1));
    binary(session, 7, StreamFrameKind::Data, stream, std::vector<std::uint8_t>(44, 1));
    EXPECT_EQ(state->sessions.at(session).streams.size(), 1u);
    binary(session, 8, StreamFrameKind::Data, stream, std::vector<std::uint8_t>(1, 1));
    EXPECT_TRUE(state->sessions.at(session).streams.empty()); // reset for exceeding its credit
    // A reset id gets one Close, however many frames follow.
    controls();
    frames.clear();
    binary(session, 9, StreamFrameKind::Data, stream, std::vector<std::uint8_t>(1, 1));
    controls();
    EXPECT_TRUE(frames.empty());
    // The same sequence again closes the session, with a close_session.
    binary(session, 9, StreamFrameKind::Close, stream);
    EXPECT_TRUE(state->sessions.empty());
    auto sent = controls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "close_session");
    EXPECT_TRUE(state->reopen_after.contains(device(1)));
}

// A relay announces 5,000 sessions for computers outside the group: the refusals waiting are
// bounded (one per computer), the rest dropped and counted, and a member's session request
// goes out before any refusal still waiting.
TEST_F(SessionState, AFloodOfSessionsForStrangersIsBoundedAndNeverHoldsBackAMember)
{
    controls();
    auto stranger_ready = [&](int index, int peer) {
        UuidBytes id {};
        id[0] = 0x80;
        id[1] = static_cast<std::uint8_t>(index >> 8);
        id[2] = static_cast<std::uint8_t>(index);
        text({ { "type", "session_ready" }, { "session_id", uuid_text(id) },
            { "peer_device_id", fmt::format("{:024x}", 0x1000 + peer) },
            { "peer_public_key_b64", key_text(0xaa) } });
    };
    for (int i = 0; i < 5000; ++i)
        stranger_ready(i, i);
    auto sent = controls();
    EXPECT_EQ(sent.size(), 30u) << "one bucket's worth at once";
    EXPECT_EQ(state->refusals.size(), session_limits.pending_refusals);
    EXPECT_EQ(state->dropped_refusals, 5000u - 30u - session_limits.pending_refusals);
    EXPECT_TRUE(state->sessions.empty());

    online(1);
    flush_relay_controls(*state, clock_start + 40ms);
    sent = controls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["type"], "open_session") << sent[0].dump();
    // The refusals follow as the bucket refills, and the queue empties.
    for (int step = 1; step <= 200; ++step)
        flush_relay_controls(*state, clock_start + 40ms + step * 40ms);
    EXPECT_TRUE(state->refusals.empty());

    // While a stranger's refusal waits, another session for it adds nothing.
    controls();
    const auto later = clock_start + 10s;
    state->control_bucket.tokens = 0;
    state->control_bucket.last_refill = later;
    const auto dropped = state->dropped_refusals;
    UuidBytes first { 0x91 }, second { 0x92 };
    for (const auto& id : { first, second })
        text({ { "type", "session_ready" }, { "session_id", uuid_text(id) },
                 { "peer_device_id", device(0x77) }, { "peer_public_key_b64", key_text(0x77) } },
            later);
    EXPECT_EQ(state->refusals.size(), 1u);
    EXPECT_EQ(state->dropped_refusals, dropped + 1);
}

// A member's session sending frames for made-up streams: the Close replies are bounded by the
// session's reply bucket; the rest are dropped and counted.
TEST_F(SessionState, FramesForUnknownStreamsGetABoundedNumberOfCloseReplies)
{
    online(1);
    controls();
    ready(1);
    controls();
    frames.clear();
    const UuidBytes session { 1 };
    for (int i = 0; i < 1000; ++i) {
        UuidBytes stream {};
        stream[0] = 0x55;
        stream[1] = static_cast<std::uint8_t>(i >> 8);
        stream[2] = static_cast<std::uint8_t>(i);
        binary(session, 10 + i, i % 2 ? StreamFrameKind::Data : StreamFrameKind::Window, stream,
            i % 2 ? std::vector<std::uint8_t>(1, 1) : std::vector<std::uint8_t> { 0, 0, 0, 1 });
    }
    controls();
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(session_limits.stream_reply_burst));
    EXPECT_EQ(state->sessions.at(session).dropped_stream_replies, 1000u - frames.size());
}

TEST_F(SessionState, ThirtyOneControlsAtOnceSendThirtyAndTheLastAfterARefill)
{
    for (int i = 0; i < 31; ++i)
        state->control_queue.push_back(
            ClientControl { ClientControl::CloseSession { uuid_text(UuidBytes { 1 }) } });
    flush_relay_controls(*state, clock_start);
    EXPECT_EQ(controls().size(), 30u);
    flush_relay_controls(*state, clock_start + 20ms);
    EXPECT_TRUE(controls().empty());
    flush_relay_controls(*state, clock_start + 34ms);
    EXPECT_EQ(controls().size(), 1u);
}

TEST_F(SessionState, ARateLimitedRefusalResendsThePeerListAndRecentClosesOnce)
{
    queue_close_session(*state, UuidBytes { 5 }, clock_start - 6s); // too old to be sent again
    queue_close_session(*state, UuidBytes { 6 }, clock_start);
    controls();
    text({ { "type", "error" }, { "code", "rate_limited" } }, clock_start);
    text({ { "type", "error" }, { "code", "rate_limited" } }, clock_start + 300ms);
    EXPECT_EQ(*state->rate_limited_until, clock_start + 1s);
    EXPECT_FALSE(relay_session_tick(*state, clock_start + 999ms));
    controls();
    EXPECT_FALSE(relay_session_tick(*state, clock_start + 1s));
    auto sent = controls();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["type"], "set_peers");
    EXPECT_EQ(sent[1]["session_id"], uuid_text(UuidBytes { 6 }));
}

TEST_F(SessionState, TicksPingAtTheIntervalAndEndASilentRelay)
{
    // 15 s interval, nothing received: the ping goes at 15 s and its 10 s deadline ends it.
    EXPECT_FALSE(relay_session_tick(*state, clock_start + 14800ms));
    EXPECT_FALSE(state->pending_ping);
    EXPECT_FALSE(relay_session_tick(*state, clock_start + 15s));
    ASSERT_TRUE(state->pending_ping);
    EXPECT_FALSE(relay_session_tick(*state, clock_start + 24800ms));
    auto end = relay_session_tick(*state, clock_start + 25s);
    ASSERT_TRUE(end && end->reason);
    EXPECT_EQ(end->reason->text, "the Internet relay stopped answering");
    EXPECT_EQ(end->reason->kind, RelayEndKind::Silent);
}

TEST_F(SessionState, NothingReceivedForTwiceTheIntervalEndsTheSession)
{
    state->ping_interval = 1s;
    state->pending_ping = "answered later";
    state->ping_deadline = clock_start + 100s;
    EXPECT_FALSE(relay_session_tick(*state, clock_start + 2s));
    auto end = relay_session_tick(*state, clock_start + 2200ms);
    ASSERT_TRUE(end && end->reason);
    EXPECT_EQ(end->reason->text, "nothing arrived from the Internet relay");
}

TEST_F(SessionState, NetworkEventsEndTheSessionOnlyWhenItsAddressWentAway)
{
    auto addresses = std::make_shared<std::set<boost::asio::ip::address>>();
    addresses->insert(boost::asio::ip::make_address("10.0.0.2"));
    const auto local = std::optional(boost::asio::ip::make_address("::ffff:10.0.0.2"));
    core::NetworkEventRequest event { true, false, addresses, clock_start };
    EXPECT_FALSE(handle_relay_request(*state, event, local, clock_start)); // a mapped address is the same
    ASSERT_TRUE(state->pending_ping);
    EXPECT_EQ(state->ping_deadline, clock_start + 5s);
    addresses->clear();
    EXPECT_FALSE(handle_relay_request(
        *state, core::NetworkEventRequest { true, false, addresses, clock_start - 1s }, local, clock_start));
    EXPECT_FALSE(
        handle_relay_request(*state, event, boost::asio::ip::make_address("127.0.0.1"), clock_start));
    auto gone = handle_relay_request(*state, event, local, clock_start);
    ASSERT_TRUE(gone && gone->reason);
    EXPECT_EQ(gone->reason->text, "the network address of the relay connection went away");
    auto resumed = handle_relay_request(
        *state, core::NetworkEventRequest { false, false, nullptr, clock_start }, local, clock_start);
    ASSERT_TRUE(resumed && resumed->reason);
    EXPECT_EQ(resumed->reason->text, "this computer resumed from sleep");
    EXPECT_FALSE(resumed->reason->duration);
}

TEST_F(SessionState, TheSixtyFifthSessionIsClosedAtOnce)
{
    for (std::uint8_t i = 1; i <= 65; ++i)
        core.members.push_back({ device(100 + i), key_text(100 + i) });
    for (std::uint8_t i = 1; i <= 65; ++i)
        ready(100 + i);
    EXPECT_EQ(state->sessions.size(), 64u);
    auto sent = controls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["type"], "close_session");
}

// The acceptor stalls: 64 streams opened by peers wait in its channel and the 65th is closed at
// once, over three sessions since one session holds at most 32 streams.
TEST_F(SessionState, SixtyFourIncomingStreamsWaitForTheAcceptorAndTheNextIsClosed)
{
    for (std::uint8_t who = 1; who <= 3; ++who)
        ready(who);
    std::uint64_t sequence = 1;
    std::uint8_t opened = 0;
    for (std::uint8_t who = 1; who <= 3; ++who)
        for (int i = 0; i < 32 && opened < 65; ++i, ++opened)
            binary(UuidBytes { who }, sequence++, StreamFrameKind::Open, UuidBytes { 0x40, opened });
    EXPECT_EQ(incoming.queued(), 64u);
    controls();
    std::vector<UuidBytes> closed;
    for (const auto& item : frames) {
        if (item.kind != RelayWriterItem::Kind::Frame) continue;
        auto read = read_stream_frame(item.frame);
        ASSERT_TRUE(read.has_value());
        const auto* frame = std::get_if<StreamFrame>(&*read);
        if (frame && frame->kind == StreamFrameKind::Close) closed.push_back(frame->stream_id);
    }
    EXPECT_EQ(closed, std::vector<UuidBytes> { (UuidBytes { 0x40, 64 }) });
}

TEST(SessionParameters, FollowTheRelaysAnnouncedLimitsWithinBounds)
{
    struct Case {
        std::uint64_t ping_ms, frame_bytes, devices;
        std::chrono::milliseconds interval;
        std::size_t largest, cap;
    };
    const Case cases[] = {
        { 50, 10, 0, 100ms, 45, 0 },
        { 14999, 1000000, 1, 14999ms, 262144, 0 },
        { 15000, 262144, 100, 15000ms, 262144, 63 },
        { 20000, 60000, 4, 15000ms, 60000, 3 },
    };
    for (const auto& c : cases) {
        Authenticated authenticated;
        authenticated.ping_interval_ms = c.ping_ms;
        authenticated.max_frame_bytes = c.frame_bytes;
        authenticated.max_group_devices = c.devices;
        auto parameters = session_parameters(authenticated, RelayTimings {});
        EXPECT_EQ(parameters.ping_interval, c.interval);
        EXPECT_EQ(parameters.largest_frame, c.largest);
        EXPECT_EQ(parameters.peer_cap, c.cap);
    }
}

} // namespace
} // namespace velmora::relay
