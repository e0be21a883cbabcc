// The handshake roles over loopback TCP and in-memory relay streams: keys, deadlines, texts
// and socket options.

#include "base/log_capture.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "platform/system_socket_options.hpp"
#include "protocol/secure/noise_handshake.hpp"
#include "protocol/secure/peer_address.hpp"
#include "secure_test_support.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace velmora::secure::testing {
namespace {

const AcceptingSocketOptions accepting_options;

SecureLinkConfig short_config()
{
    SecureLinkConfig config;
    config.responder_timeout = 200ms;
    config.relay_handshake_timeout = 200ms;
    return config;
}

TEST(SecureHandshakeTest, BothRolesAuthenticateOverTcp)
{
    asio::io_context io;
    const auto initiator = fresh_identity();
    const auto responder = fresh_identity();
    auto links = establish_tcp_links(io, initiator, responder);
    EXPECT_EQ(links.initiator.remote_static_key(), responder.keys.public_key);
    EXPECT_EQ(links.responder.remote_static_key(), initiator.keys.public_key);
    EXPECT_EQ(links.initiator.transport().handshake_hash(), links.responder.transport().handshake_hash());
    EXPECT_FALSE(links.initiator.runs_over_relay());
}

TEST(SecureHandshakeTest, BothRolesAuthenticateOverARelayStream)
{
    asio::io_context io;
    const auto initiator = fresh_identity();
    const auto responder = fresh_identity();
    auto links = establish_relay_links(io, {}, initiator, responder);
    EXPECT_EQ(links.initiator.remote_static_key(), responder.keys.public_key);
    EXPECT_EQ(links.responder.remote_static_key(), initiator.keys.public_key);
    EXPECT_TRUE(links.responder.runs_over_relay());

    // Dropping one end ends the other's stream.
    {
        SecureLink dropped = std::move(links.initiator);
    }
    auto end = run_one(io, read_secure_bytes(links.responder));
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
}

// A hand-driven responder on the raw stream, to see the wire sizes of both messages.
async::Task<Result<std::size_t>> raw_responder(async::TcpAcceptor& acceptor, Identity identity)
{
    auto [error, stream] = co_await acceptor.async_accept();
    EXPECT_FALSE(error);
    auto first = co_await read_secure_frame(stream);
    if (!first || !*first) co_return fail("no message 1");
    const std::size_t first_length = (*first)->size();
    auto handshake = *NoiseHandshake::make_responder(identity.keys.private_key);
    EXPECT_TRUE(handshake.read_message(**first).has_value());
    auto second = *handshake.write_message();
    EXPECT_EQ(second.size(), 48u);
    EXPECT_TRUE((co_await write_secure_frame(stream, second)).has_value());
    co_return first_length;
}

TEST(SecureHandshakeTest, MessagesAre96And48BytesOnTheWire)
{
    asio::io_context io;
    const auto responder = fresh_identity();
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    auto raw = spawn(io, raw_responder(acceptor, responder));
    auto connected = spawn(io,
        connect_lan_initiator(dial_target(acceptor.local_endpoint(), responder),
            fresh_identity().keys.private_key, 4000ms, accepting_options, SecureLinkConfig {}));
    run(io);
    ASSERT_TRUE((*raw)->has_value());
    EXPECT_EQ(***raw, 96u);
    ASSERT_TRUE((*connected)->has_value()) << (*connected)->error().chain_text();
}

async::Task<void> accept_and_hold(
    async::TcpAcceptor& acceptor, std::optional<TcpStream>& held, bool close_at_once)
{
    auto [error, stream] = co_await acceptor.async_accept();
    EXPECT_FALSE(error);
    if (close_at_once) co_return;
    held.emplace(std::move(stream));
}

TEST(SecureHandshakeTest, InitiatorTextsForPeersThatDoNotAnswer)
{
    struct Case {
        const char* reason;
        bool close_at_once;
        const char* text;
        ErrorKind kind;
    };
    // Callers tell the two apart by kind; the texts are what the logs show.
    const Case cases[] = {
        { "a peer that accepts and never answers", false,
            "secure handshake timed out: deadline of 200 ms elapsed", ErrorKind::TimedOut },
        { "a peer that closes right after accepting", true, "peer closed during secure handshake",
            ErrorKind::ClosedByPeer },
    };
    DrivenClock time;
    for (const auto& row : cases) {
        asio::io_context io;
        const auto responder = fresh_identity();
        async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
        std::optional<TcpStream> held;
        spawn(io, [](auto& acceptor, auto& held, bool close) -> async::Task<int> {
            co_await accept_and_hold(acceptor, held, close);
            co_return 0;
        }(acceptor, held, row.close_at_once));
        auto connected = spawn(io,
            connect_lan_initiator(dial_target(acceptor.local_endpoint(), responder),
                fresh_identity().keys.private_key, 200ms, accepting_options, SecureLinkConfig {}));
        if (row.kind == ErrorKind::TimedOut) {
            // Once message 1 has arrived, only the reply's deadline is left to end the wait.
            run_until(
                io,
                [&] {
                    boost::system::error_code ignored;
                    return held && held->available(ignored) >= 4 + 96;
                },
                "the silent peer holds message 1");
            time.pass(io, 201ms);
        } else {
            run(io);
        }
        ASSERT_FALSE((*connected)->has_value()) << row.reason;
        EXPECT_EQ((*connected)->error().chain_text(), row.text) << row.reason;
        EXPECT_EQ(error_kind_name((*connected)->error().kind()), error_kind_name(row.kind)) << row.reason;
    }
}

async::Task<Result<SecureLink>> respond_to_raw_client(async::TcpAcceptor& acceptor, SecureLinkConfig config)
{
    auto [error, stream] = co_await acceptor.async_accept();
    EXPECT_FALSE(error);
    co_return co_await respond_lan_handshake(
        std::move(stream), fresh_identity().keys.private_key, accepting_options, config);
}

TEST(SecureHandshakeTest, ResponderTextsForClientsThatSendNothingOrGarbage)
{
    struct Case {
        const char* reason;
        bool close_after_writing;
        Bytes written;
        const char* text;
        ErrorKind kind;
    };
    Bytes low_order_first(4 + 96, 0);
    low_order_first[3] = 96; // a well-formed frame whose ephemeral key is all zeros
    Bytes oversized_header { 0x00, 0x01, 0x00, 0x00 };
    const Case cases[] = {
        { "a client that connects and sends nothing", false, {},
            "secure handshake timed out: deadline of 200 ms elapsed", ErrorKind::TimedOut },
        { "a client that closes right after connecting", true, {}, "peer closed during secure handshake",
            ErrorKind::ClosedByPeer },
        { "a client that closes inside the length", true, Bytes { 0, 0 },
            "peer closed during secure handshake", ErrorKind::ClosedByPeer },
        { "a frame above the limit", false, oversized_header, "invalid secure frame length",
            ErrorKind::InvalidInput },
        { "a low-order ephemeral key", false, low_order_first, "X25519 key agreement failed",
            ErrorKind::InvalidInput },
        { "a message 1 that is too short", false, Bytes { 0, 0, 0, 3, 1, 2, 3 },
            "noise handshake message is too short", ErrorKind::InvalidInput },
    };
    DrivenClock time;
    for (const auto& row : cases) {
        asio::io_context io;
        async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
        TcpStream client(io);
        client.connect(acceptor.local_endpoint());
        if (!row.written.empty()) asio::write(client, asio::buffer(row.written));
        if (row.close_after_writing) client.close();
        auto slot = spawn(io, respond_to_raw_client(acceptor, short_config()));
        if (row.kind == ErrorKind::TimedOut)
            time.pass(io, 201ms);
        else
            run(io);
        ASSERT_TRUE(slot->has_value()) << row.reason;
        auto& responded = **slot;
        ASSERT_FALSE(responded.has_value()) << row.reason;
        // OpenSSL's own reason may follow the text.
        EXPECT_TRUE(responded.error().chain_text().starts_with(row.text))
            << row.reason << ": " << responded.error().chain_text();
        EXPECT_EQ(error_kind_name(responded.error().kind()), error_kind_name(row.kind)) << row.reason;
    }
}

TEST(SecureHandshakeTest, AResponderWithAnotherKeyCannotReadMessageOne)
{
    asio::io_context io;
    const auto expected = fresh_identity();
    const auto impostor = fresh_identity();
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    auto responded
        = spawn(io, accept_and_respond(acceptor, impostor, accepting_options, SecureLinkConfig {}));
    auto connected = spawn(io,
        connect_lan_initiator(dial_target(acceptor.local_endpoint(), expected),
            fresh_identity().keys.private_key, 4000ms, accepting_options, SecureLinkConfig {}));
    run(io);
    ASSERT_FALSE((*responded)->has_value());
    EXPECT_EQ((*responded)->error().chain_text(), "noise message failed to authenticate");
    ASSERT_FALSE((*connected)->has_value());
    const std::string text = (*connected)->error().chain_text();
    // The responder drops the connection: a close, or a reset when data was still unread.
    EXPECT_TRUE(
        text == "peer closed during secure handshake" || text.starts_with("could not read secure frame"))
        << text;
}

TEST(SecureHandshakeTest, InitiatorRefusesBadKeysAndUnreachablePeers)
{
    asio::io_context io;
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    const auto endpoint = acceptor.local_endpoint();
    const std::string good_key = fresh_identity().public_key_text();

    struct Case {
        const char* reason;
        std::string key;
        std::string text_prefix;
    };
    const Case cases[] = {
        { "padding is refused", good_key + "=", "invalid device public key: " },
        { "the standard alphabet is refused", "+" + good_key.substr(1), "invalid device public key: " },
        { "a key of 31 bytes", base64url_encode(Bytes(31, 9)), "X25519 public key must be 32 bytes, not 31" },
        { "a key of 33 bytes", base64url_encode(Bytes(33, 9)), "X25519 public key must be 32 bytes, not 33" },
    };
    for (const auto& row : cases) {
        LanDialTarget target { endpoint.address(), endpoint.port(), row.key };
        auto connected = run_one(io,
            connect_lan_initiator(
                target, fresh_identity().keys.private_key, 4000ms, accepting_options, SecureLinkConfig {}));
        ASSERT_FALSE(connected.has_value()) << row.reason;
        EXPECT_TRUE(connected.error().chain_text().starts_with(row.text_prefix))
            << row.reason << ": " << connected.error().chain_text();
        if (row.text_prefix.starts_with("invalid device public key")) {
            EXPECT_EQ(connected.error().user_text(), "invalid device public key");
        }
    }

    // Nobody listens on a port that was just released.
    acceptor.close();
    LanDialTarget target { endpoint.address(), endpoint.port(), good_key };
    auto refused = run_one(io,
        connect_lan_initiator(
            target, fresh_identity().keys.private_key, 4000ms, accepting_options, SecureLinkConfig {}));
    ASSERT_FALSE(refused.has_value());
    const std::string address = "127.0.0.1:" + std::to_string(endpoint.port());
    EXPECT_EQ(refused.error().user_text(), "could not connect to " + address);
    ASSERT_NE(refused.error().cause(), nullptr) << "the system's error is kept as the cause";
}

TEST(SecureHandshakeTest, ConnectThatDoesNotFinishTimesOut)
{
    // A listener whose accept queue is full drops further connection attempts, so a connect to
    // it stays pending. Fill the queue with connections that are never accepted.
    asio::io_context io;
    async::TcpAcceptor acceptor(io);
    acceptor.open(asio::ip::tcp::v4());
    acceptor.bind({ asio::ip::address_v4::loopback(), 0 });
    acceptor.listen(0);
    const auto endpoint = acceptor.local_endpoint();
    // The fillers live on their own context, which is never run again: their pending connects
    // must not keep the test's context busy until the system gives up on them.
    asio::io_context filler_io;
    std::vector<TcpStream> fillers;
    for (int index = 0; index < 8; ++index) {
        fillers.emplace_back(filler_io);
        fillers.back().async_connect(endpoint, [](boost::system::error_code) {});
    }
    filler_io.run_for(100ms);

    DrivenClock time;
    LanDialTarget target { endpoint.address(), endpoint.port(), fresh_identity().public_key_text() };
    auto slot = spawn(io,
        connect_lan_initiator(
            target, fresh_identity().keys.private_key, 200ms, accepting_options, SecureLinkConfig {}));
    time.pass(io, 201ms);
    ASSERT_TRUE(slot->has_value());
    auto& connected = **slot;
    ASSERT_FALSE(connected.has_value());
    const std::string text = connected.error().chain_text();
    if (text.starts_with("secure handshake") || text.starts_with("peer closed")) {
        GTEST_SKIP() << "this system completed the connect despite the full queue: " << text;
    }
    EXPECT_EQ(text, "connection to 127.0.0.1:" + std::to_string(endpoint.port()) + " timed out");
}

// The peer's end of a relay stream: reads `frames` frames, then drops the stream.
async::Task<int> read_then_drop(std::unique_ptr<RelayStream> stream, int frames)
{
    for (int index = 0; index < frames; ++index)
        (void)co_await stream->read_frame(); // what the frames hold does not matter here
    co_return frames;
}

TEST(SecureHandshakeTest, RelayTextsForPeersThatDoNotAnswer)
{
    enum class Peer { Silent, DropsAtOnce, DropsAfterMessageOne };
    struct Case {
        const char* reason;
        bool initiator_side;
        Peer peer;
        const char* text;
        ErrorKind kind;
    };
    const Case cases[] = {
        { "a responder that never answers", true, Peer::Silent,
            "secure relay handshake timed out: deadline of 200 ms elapsed", ErrorKind::TimedOut },
        { "a responder that ends the stream after message 1", true, Peer::DropsAfterMessageOne,
            "peer closed during secure relay handshake", ErrorKind::ClosedByPeer },
        { "a stream that ended before message 1 could go", true, Peer::DropsAtOnce,
            "encrypted relay stream is closed", ErrorKind::ClosedByPeer },
        { "an initiator that sends nothing", false, Peer::Silent,
            "secure relay handshake timed out: deadline of 200 ms elapsed", ErrorKind::TimedOut },
        { "an initiator that ends the stream", false, Peer::DropsAtOnce,
            "peer closed during secure relay handshake", ErrorKind::ClosedByPeer },
    };
    DrivenClock time;
    for (const auto& row : cases) {
        asio::io_context io;
        auto [ours, theirs] = make_memory_relay_stream_pair(io.get_executor());
        if (row.peer == Peer::DropsAtOnce) theirs.reset();
        if (row.peer == Peer::DropsAfterMessageOne) spawn(io, read_then_drop(std::move(theirs), 1));
        const auto identity = fresh_identity();
        auto slot = row.initiator_side
            ? spawn(io,
                connect_relay_initiator(std::move(ours), identity.keys.private_key,
                    fresh_identity().public_key_text(), short_config()))
            : spawn(io, respond_relay_handshake(std::move(ours), identity.keys.private_key, short_config()));
        if (row.peer == Peer::Silent)
            time.pass(io, 201ms);
        else
            run(io);
        ASSERT_TRUE(slot->has_value()) << row.reason;
        auto& result = **slot;
        ASSERT_FALSE(result.has_value()) << row.reason;
        EXPECT_EQ(result.error().chain_text(), row.text) << row.reason;
        EXPECT_EQ(error_kind_name(result.error().kind()), error_kind_name(row.kind)) << row.reason;
    }
}

TEST(SecureHandshakeTest, RelayInitiatorRefusesBadKeysBeforeWriting)
{
    const std::string good_key = fresh_identity().public_key_text();
    struct Case {
        const char* reason;
        std::string key;
        const char* user_text;
        bool has_cause;
    };
    const Case cases[] = {
        { "padding is refused", good_key + "=", "invalid device public key", true },
        { "the standard alphabet is refused", "/" + good_key.substr(1), "invalid device public key", true },
        { "a key of 31 bytes", base64url_encode(Bytes(31, 9)), "X25519 public key must be 32 bytes, not 31",
            false },
    };
    for (const auto& row : cases) {
        asio::io_context io;
        auto [ours, theirs] = make_memory_relay_stream_pair(io.get_executor());
        auto result = run_one(io,
            connect_relay_initiator(
                std::move(ours), fresh_identity().keys.private_key, row.key, short_config()));
        ASSERT_FALSE(result.has_value()) << row.reason;
        EXPECT_EQ(result.error().user_text(), row.user_text) << row.reason;
        EXPECT_EQ(result.error().cause() != nullptr, row.has_cause) << row.reason;
        // Nothing went out, and the dropped stream ends on the peer's side.
        EXPECT_EQ(run_one(io, read_relay_stream_frame(*theirs)), std::nullopt) << row.reason;
    }
}

TEST(SecureHandshakeTest, RelayStreamPairRules)
{
    asio::io_context io;
    MemoryRelayConfig config;
    config.max_frame_size = 100 + config.framing_length;
    auto [first, second] = make_memory_relay_stream_pair(io.get_executor(), config);

    struct Case {
        const char* reason;
        std::size_t length;
        bool accepted;
    };
    const Case cases[] = {
        { "an empty body", 0, false },
        { "the largest body with its framing", 100, true },
        { "one byte more", 101, false },
    };
    for (const auto& row : cases) {
        auto written = run_one(io, first->write_frame(Bytes(row.length, 1)));
        EXPECT_EQ(written.has_value(), row.accepted) << row.reason;
        if (!written) {
            EXPECT_EQ(written.error().chain_text(), "encrypted relay frame has an invalid size");
        }
    }
    // Boundaries are kept and order holds; after a close the reader drains, then sees the end.
    ASSERT_TRUE(run_one(io, first->write_frame(Bytes { 1, 2 })).has_value());
    first->close();
    auto write_after_close = run_one(io, first->write_frame(Bytes { 3 }));
    ASSERT_FALSE(write_after_close.has_value());
    EXPECT_EQ(write_after_close.error().chain_text(), "encrypted relay stream is closed");
    EXPECT_EQ(run_one(io, second->read_frame()), Bytes(100, 1));
    EXPECT_EQ(run_one(io, second->read_frame()), (Bytes { 1, 2 }));
    EXPECT_EQ(run_one(io, second->read_frame()), std::nullopt);
    auto write_to_closed_peer = run_one(io, second->write_frame(Bytes { 4 }));
    ASSERT_FALSE(write_to_closed_peer.has_value());
    EXPECT_EQ(write_to_closed_peer.error().chain_text(), "encrypted relay stream is closed");
}

async::Task<int> write_many(RelayStream& stream, int count)
{
    for (int index = 0; index < count; ++index) {
        const Bytes body(1, static_cast<std::uint8_t>(index));
        EXPECT_TRUE((co_await stream.write_frame(body)).has_value());
    }
    co_return count;
}

async::Task<std::vector<int>> read_many(RelayStream& stream, int count)
{
    std::vector<int> seen;
    for (int index = 0; index < count; ++index) {
        auto frame = co_await stream.read_frame();
        if (!frame) break;
        seen.push_back(frame->at(0));
    }
    co_return seen;
}

TEST(SecureHandshakeTest, RelayStreamWriterWaitsForRoom)
{
    asio::io_context io;
    MemoryRelayConfig config;
    config.queue_frames = 2;
    auto [first, second] = make_memory_relay_stream_pair(io.get_executor(), config);
    auto written = spawn(io, write_many(*first, 10));
    auto read = spawn(io, read_many(*second, 10));
    run(io);
    EXPECT_EQ(**written, 10);
    EXPECT_EQ(**read, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST(DrivenTimeTest, AManualClockPassesAHandshakeDeadlineAndATableAgeWithoutSleeping)
{
    DrivenClock time;
    asio::io_context io;
    // A nearby computer seen now, judged later by the same clock the timers read.
    const auto last_seen = time.clock.now();
    auto [ours, theirs] = make_memory_relay_stream_pair(io.get_executor());
    // The default 4 s wait for message 1, from an initiator that never sends it.
    auto responded
        = spawn(io, respond_relay_handshake(std::move(ours), fresh_identity().keys.private_key, {}));
    settle(io);
    time.clock.advance(3999ms);
    settle(io);
    EXPECT_FALSE(responded->has_value()) << "the deadline is 4 s, not less";

    time.clock.advance(2ms);
    // Bounded below the deadline itself: a timer on the real clock would still be waiting.
    run_until(
        io, [&] { return responded->has_value(); }, "the 4 s deadline passing on the manual clock", 3s);
    ASSERT_FALSE((*responded)->has_value());
    EXPECT_EQ(
        (*responded)->error().chain_text(), "secure relay handshake timed out: deadline of 4000 ms elapsed");
    EXPECT_EQ((*responded)->error().kind(), ErrorKind::TimedOut);

    time.clock.advance(86s);
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.clock.now() - last_seen).count(), 90'001)
        << "the table's age follows the same clock";
    run(io);
}

TEST(SecureLinkConfigTest, DefaultsAreTheValuesPeersExpect)
{
    const SecureLinkConfig config;
    struct Case {
        const char* reason;
        std::chrono::milliseconds actual;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        { "LAN connect and reply wait of one-shot, control and video links", config.lan_handshake_timeout,
            4000ms },
        { "LAN connect and reply wait of real-time links", config.realtime_handshake_timeout, 750ms },
        { "relay initiator's reply wait", config.relay_handshake_timeout, 4000ms },
        { "responder's wait for message 1", config.responder_timeout, 4000ms },
        { "keep-alive idle time before the first probe", config.keep_alive.idle, 10'000ms },
        { "keep-alive probe interval", config.keep_alive.interval, 3000ms },
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.actual, row.expected) << row.reason;
}

TEST(SocketAddressTextTest, AddressesAndPorts)
{
    struct Case {
        const char* address;
        std::uint16_t port;
        const char* text;
    };
    const Case cases[] = {
        { "192.168.1.20", 40123, "192.168.1.20:40123" },
        { "::1", 8080, "[::1]:8080" },
        { "fe80::1:2", 1, "[fe80::1:2]:1" },
    };
    for (const auto& row : cases) {
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(row.address), row.port);
        EXPECT_EQ(socket_address_text(endpoint), row.text);
        EXPECT_EQ(peer_address_text(peer_address_from(endpoint)), row.text);
        EXPECT_FALSE(is_relay_path(peer_address_from(endpoint)));
    }
    EXPECT_TRUE(is_relay_path(PeerAddress { peer_address::Relay {} }));
}

TEST(DecodeDevicePublicKeyTest, UrlSafeWithoutPadding)
{
    const Bytes key = patterned_bytes(32);
    const std::string text = base64url_encode(key);
    ASSERT_EQ(text.size(), 43u);
    EXPECT_EQ(*decode_device_public_key(text), key);
    // The length is judged later, by the handshake.
    EXPECT_EQ(decode_device_public_key(base64url_encode(Bytes(5, 1)))->size(), 5u);
    for (const std::string& bad : { text + "=", text.substr(0, 42) + "/", std::string("a") }) {
        auto decoded = decode_device_public_key(bad);
        ASSERT_FALSE(decoded.has_value()) << bad;
        EXPECT_EQ(decoded.error().user_text(), "invalid device public key");
        EXPECT_NE(decoded.error().cause(), nullptr) << "the decoder's error is kept";
    }
}

template <int Level, int Name> int integer_option(TcpStream& stream)
{
    asio::detail::socket_option::integer<Level, Name> option;
    stream.get_option(option);
    return option.value();
}

TEST(ConfigurePeerSocketTest, SystemOptionsSetNoDelayAndKeepAlive)
{
    asio::io_context io;
    auto pair = connected_tcp_pair(io);
    const auto system_options = platform::make_system_socket_options();
    ASSERT_TRUE(configure_peer_socket(pair.client, *system_options, SecureLinkConfig {}).has_value());
    asio::ip::tcp::no_delay no_delay;
    pair.client.get_option(no_delay);
    EXPECT_TRUE(no_delay.value());
    asio::socket_base::keep_alive keep_alive;
    pair.client.get_option(keep_alive);
    EXPECT_TRUE(keep_alive.value());
    EXPECT_EQ((integer_option<IPPROTO_TCP, TCP_KEEPIDLE>(pair.client)), 10);
    EXPECT_EQ((integer_option<IPPROTO_TCP, TCP_KEEPINTVL>(pair.client)), 3);
}

TEST(ConfigurePeerSocketTest, RefusedKeepAliveIsOnlyLogged)
{
    CapturedLog log("velmora_lib::protocol=debug");
    asio::io_context io;
    auto pair = connected_tcp_pair(io);
    const RefusingSocketOptions refusing;
    EXPECT_TRUE(configure_peer_socket(pair.client, refusing, SecureLinkConfig {}).has_value());
    EXPECT_TRUE(log.contains("could not enable TCP keepalive: TCP_KEEPIDLE: Operation not permitted"));

    // A handshake on such sockets still works end to end.
    const auto responder = fresh_identity();
    async::TcpAcceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    auto responded = spawn(io, accept_and_respond(acceptor, responder, refusing, SecureLinkConfig {}));
    auto connected = spawn(io,
        connect_lan_initiator(dial_target(acceptor.local_endpoint(), responder),
            fresh_identity().keys.private_key, 4000ms, refusing, SecureLinkConfig {}));
    run(io);
    EXPECT_TRUE((*responded)->has_value());
    EXPECT_TRUE((*connected)->has_value());
}

TEST(ConfigurePeerSocketTest, NoDelayFailureFails)
{
    asio::io_context io;
    TcpStream unopened(io);
    auto configured = configure_peer_socket(unopened, accepting_options, SecureLinkConfig {});
    ASSERT_FALSE(configured.has_value());
    EXPECT_EQ(configured.error().user_text(), "could not enable TCP no-delay");
}

} // namespace
} // namespace velmora::secure::testing
