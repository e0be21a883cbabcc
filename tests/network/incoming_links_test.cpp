// Incoming links over loopback between real cores: trust refusals, the stranger bounds, held
// input released when a link ends, and the listener going on past bad peers.

#include "base/async/checked_io.hpp"
#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "core/trust.hpp"
#include "network/incoming_links.hpp"
#include "network/one_shot.hpp"
#include "protocol/secure/memory_relay_stream.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace velmora::network {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

class RecordingHandlers final : public core::LinkMessageHandlers {
public:
    Result<void> handle_realtime_payload(
        core::AppCore&, core::LinkPeer, const model::DatagramPayload&) override
    {
        ++realtime;
        return fail("untrusted real-time input sender");
    }
    std::atomic<int> realtime { 0 };
};

struct Node {
    Node()
    {
        auto result = harness.start();
        EXPECT_TRUE(result) << (result ? "" : result.error().chain_text());
        core = result->core;
        listener.emplace(std::move(result->listener));
    }
    ~Node() { core->shutdown(); }

    std::shared_ptr<NetworkContext> context(NetworkConfig config = test_config())
    {
        auto made = std::make_shared<NetworkContext>();
        made->config = config;
        made->socket_options = platform::make_system_socket_options();
        made->handlers = handlers;
        return made;
    }
    static NetworkConfig test_config()
    {
        NetworkConfig config;
        config.secure.responder_timeout = 300ms;
        config.stranger_idle_timeout = 400ms;
        config.stranger_message_timeout = 200ms;
        config.stranger_message_limit = 4096;
        return config;
    }
    std::string public_key() { return core::device_identity(*core).publicKey; }
    std::string id() { return core::device_identity(*core).id; }
    tcp::endpoint endpoint()
    {
        return { asio::ip::make_address("127.0.0.1"), listener->local_endpoint().port() };
    }
    async::Executor executor() { return harness.runtime.executor(); }

    testing::CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
    std::optional<tcp::acceptor> listener;
    std::shared_ptr<RecordingHandlers> handlers = std::make_shared<RecordingHandlers>();
};

void form_group(std::initializer_list<Node*> nodes)
{
    model::GroupState group;
    group.id = "group-1";
    group.name = "Desk";
    group.revision = 1;
    for (auto* node : nodes)
        group.members.push_back(core::member_from_identity(core::device_identity(*node->core)));
    for (auto* node : nodes) {
        node->core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state = group;
        });
    }
}

// The client side: a link from `from` to `to`'s endpoint.
async::Task<Result<secure::SecureLink>> dial(Node& from, tcp::endpoint to, std::string key)
{
    auto own = core::current_static_key(*from.core);
    static const auto options = platform::make_system_socket_options();
    secure::LanDialTarget target { to.address(), to.port(), std::move(key) };
    const secure::SecureLinkConfig config;
    co_return co_await secure::connect_lan_initiator(std::move(target), *own, 2000ms, *options, config);
}

// Serves one connection accepted on `acceptor` and hands back its result.
std::future<Result<void>> serve_once(
    Node& server, tcp::acceptor& acceptor, std::shared_ptr<NetworkContext> context)
{
    auto task = [](std::shared_ptr<core::AppCore> core, std::shared_ptr<NetworkContext> context,
                    tcp::acceptor& acceptor) -> async::Task<Result<void>> {
        auto socket = co_await acceptor.async_accept(async::checked_awaitable);
        auto remote = socket.remote_endpoint();
        co_return co_await serve_lan_connection(core, context, std::move(socket), remote);
    };
    return asio::co_spawn(
        server.executor(), task(server.core, std::move(context), acceptor), asio::use_future);
}

struct Exchange {
    std::vector<protocol::WireMessage> send;
    std::size_t expect_answers = 0;
};

// Sends the messages, reads the answers, then closes.
std::vector<protocol::WireMessage> run_client(
    Node& client, tcp::endpoint to, std::string key, Exchange exchange)
{
    auto task = [&]() -> async::Task<std::vector<protocol::WireMessage>> {
        std::vector<protocol::WireMessage> answers;
        auto link = co_await dial(client, to, key);
        EXPECT_TRUE(link) << (link ? "" : link.error().chain_text());
        if (!link) co_return answers;
        for (const auto& message : exchange.send) {
            if (!co_await secure::send_secure_message(*link, message)) co_return answers;
        }
        while (answers.size() < exchange.expect_answers) {
            auto read = co_await secure::read_secure_message(*link);
            if (!read || !*read) break;
            answers.push_back(std::move(**read));
        }
        co_return answers;
    };
    return async::block_on(client.executor(), task());
}

tcp::acceptor loopback_acceptor(Node& node)
{
    return tcp::acceptor(node.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
}

protocol::WireMessage ping(std::uint64_t at)
{
    return protocol::PingMessage { at, {}, true };
}

TEST(IncomingLinks, PingIsAnsweredByTrustWithTheSameTime)
{
    Node server, member, stranger;
    form_group({ &server, &member });
    auto context = server.context();
    for (auto [client, trusted] : { std::pair { &member, true }, std::pair { &stranger, false } }) {
        auto acceptor = loopback_acceptor(server);
        auto served = serve_once(server, acceptor, context);
        auto answers
            = run_client(*client, acceptor.local_endpoint(), server.public_key(), { { ping(4242) }, 1 });
        ASSERT_EQ(answers.size(), 1u);
        auto* pong = std::get_if<protocol::PongMessage>(&answers[0]);
        ASSERT_NE(pong, nullptr);
        EXPECT_EQ(pong->sent_at_ms, 4242u);
        EXPECT_EQ(pong->sharing_paused.has_value(), trusted);
        EXPECT_TRUE(served.get());
    }
}

TEST(IncomingLinks, RefusalsEndOnlyTheirLinkWithTheirText)
{
    Node server, member, stranger;
    form_group({ &server, &member });
    auto context = server.context();
    protocol::ClipboardBundle own_bundle;
    own_bundle.origin_device_id = stranger.id();
    protocol::ClipboardBundle forged;
    forged.origin_device_id = stranger.id(); // claimed by the member below
    struct Case {
        Node* client;
        protocol::WireMessage message;
        std::string error;
    };
    const std::vector<Case> cases {
        { &stranger, own_bundle, "untrusted clipboard sender" },
        { &member, forged, "untrusted clipboard sender" },
        { &stranger, protocol::WireMessage { protocol::PongMessage {} },
            "untrusted peer sent no message in time" },
        { &member, protocol::GroupSyncMessage {}, "device identity did not match secure channel" },
    };
    for (const auto& item : cases) {
        auto acceptor = loopback_acceptor(server);
        auto served = serve_once(server, acceptor, context);
        // The client sends one message and then stays until the server ends the link.
        run_client(*item.client, acceptor.local_endpoint(), server.public_key(), { { item.message }, 1 });
        auto result = served.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), item.error);
    }
}

TEST(IncomingLinks, StrangersGetTheSmallLimitAndMembersTheFull)
{
    Node server, member, stranger;
    form_group({ &server, &member });
    auto context = server.context();
    protocol::ClipboardBundle big;
    big.text = std::string(20'000, 'x');
    big.origin_device_id = member.id();
    {
        auto acceptor = loopback_acceptor(server);
        auto served = serve_once(server, acceptor, context);
        run_client(stranger, acceptor.local_endpoint(), server.public_key(), { { big }, 1 });
        auto result = served.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "secure message exceeded the maximum size");
    }
    {
        auto acceptor = loopback_acceptor(server);
        auto served = serve_once(server, acceptor, context);
        run_client(member, acceptor.local_endpoint(), server.public_key(), { { big, ping(1) }, 1 });
        EXPECT_TRUE(served.get());
        auto calls = server.harness.recording.log->calls();
        EXPECT_NE(std::ranges::find(calls, "apply_clipboard_bundle " + member.id()), calls.end());
    }
}

TEST(IncomingLinks, StartedMessageFromStrangerMustFinish)
{
    Node server, stranger;
    auto context = server.context();
    auto acceptor = loopback_acceptor(server);
    auto served = serve_once(server, acceptor, context);
    auto task = [&]() -> async::Task<void> {
        auto link = co_await dial(stranger, acceptor.local_endpoint(), server.public_key());
        EXPECT_TRUE(link);
        std::vector<std::uint8_t> part(100, 1);
        EXPECT_TRUE(co_await secure::send_secure_chunk(*link, part, secure::LastChunk::No));
        (void)co_await secure::read_secure_message(*link); // until the server ends it
    };
    async::block_on(stranger.executor(), task());
    auto result = served.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "message from an untrusted peer did not finish in time");
}

TEST(IncomingLinks, HeldInputIsReleasedOnlyAfterInput)
{
    Node server, member;
    form_group({ &server, &member });
    auto context = server.context();
    model::DatagramPayload input;
    input.sequence = 1;
    input.event = model::RemoteInput { model::PointerInput {} };
    model::DatagramPayload cursor;
    cursor.sequence = 2;
    cursor.event = model::Cursor {};
    for (auto [payload, released] : { std::pair { cursor, false }, std::pair { input, true } }) {
        auto before = server.harness.recording.log->calls().size();
        auto acceptor = loopback_acceptor(server);
        auto served = serve_once(server, acceptor, context);
        run_client(member, acceptor.local_endpoint(), server.public_key(), { { payload }, 1 });
        auto result = served.get();
        ASSERT_FALSE(result); // the input subsystem refused it: the release happens all the same
        auto calls = server.harness.recording.log->calls();
        const bool found = std::any_of(calls.begin() + before, calls.end(), [&](const std::string& call) {
            return call.starts_with("release_sender_session_input " + member.id());
        });
        EXPECT_EQ(found, released);
    }
}

TEST(IncomingLinks, RelaySessionsNeedTheAnnouncedTrustedMember)
{
    Node server, member, stranger;
    form_group({ &server, &member });
    auto context = server.context();
    struct Case {
        Node* client;
        std::string announced;
        protocol::WireMessage message;
        std::string error;
    };
    const std::vector<Case> cases {
        { &stranger, stranger.id(), ping(1), "relay peer identity is not a trusted group member" },
        { &member, stranger.id(), ping(1), "relay peer identity is not a trusted group member" },
        { &member, member.id(), protocol::JoinRequestMessage {},
            "joining is accepted only over the local network" },
    };
    for (const auto& item : cases) {
        auto [near, far] = secure::make_memory_relay_stream_pair(server.executor());
        auto served = asio::co_spawn(server.executor(),
            serve_relay_session(
                server.core, context, IncomingRelaySession { item.announced, std::move(far) }),
            asio::use_future);
        auto task = [&, near = std::move(near)]() mutable -> async::Task<void> {
            auto own = core::current_static_key(*item.client->core);
            const secure::SecureLinkConfig config;
            auto link = co_await secure::connect_relay_initiator(
                std::move(near), *own, server.public_key(), config);
            EXPECT_TRUE(link);
            if (!link) co_return;
            (void)co_await secure::send_secure_message(*link, item.message);
            (void)co_await secure::read_secure_message(*link);
        };
        async::block_on(item.client->executor(), task());
        auto result = served.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), item.error);
    }
}

TEST(IncomingLinks, ListenerGoesOnPastSilentAndExcessConnections)
{
    Node server, member;
    form_group({ &server, &member });
    auto config = Node::test_config();
    config.max_incoming_links = 3;
    auto context = server.context(config);
    auto endpoint = server.endpoint();
    server.core->tasks.spawn(
        run_secure_listener(server.core, context, std::move(*server.listener)), "listener");

    // Two silent clients hold two places while the member is served in the third.
    auto silent = [&]() {
        tcp::socket socket(server.executor());
        socket.connect(endpoint);
        return socket;
    };
    auto first = silent();
    auto second = silent();
    auto answers = run_client(member, endpoint, server.public_key(), { { ping(7) }, 1 });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<protocol::PongMessage>(answers[0]).sent_at_ms, 7u);
    // Both silent clients are dropped by the handshake deadline.
    for (auto* socket : { &first, &second }) {
        std::array<std::uint8_t, 1> byte {};
        boost::system::error_code error;
        socket->read_some(asio::buffer(byte), error);
        EXPECT_EQ(error, asio::error::eof);
    }
    answers = run_client(member, endpoint, server.public_key(), { { ping(8) }, 1 });
    ASSERT_EQ(answers.size(), 1u);
}

TEST(IncomingLinks, ConnectionsBeyondTheCapAreClosedAndOthersKept)
{
    Node server;
    auto config = Node::test_config();
    config.max_incoming_links = 2;
    config.secure.responder_timeout = 30s;
    auto context = server.context(config);
    auto endpoint = server.endpoint();
    server.core->tasks.spawn(
        run_secure_listener(server.core, context, std::move(*server.listener)), "listener");
    std::vector<tcp::socket> held;
    for (int i = 0; i < 2; ++i)
        held.emplace_back(server.executor()).connect(endpoint);
    tcp::socket excess(server.executor());
    excess.connect(endpoint);
    std::array<std::uint8_t, 1> byte {};
    boost::system::error_code error;
    excess.read_some(asio::buffer(byte), error);
    EXPECT_EQ(error, asio::error::eof);
    // The handshakes in progress are untouched.
    for (auto& socket : held) {
        socket.non_blocking(true);
        socket.read_some(asio::buffer(byte), error);
        EXPECT_EQ(error, asio::error::would_block);
    }
}

TEST(OneShot, DeliversOneMessageAndReportsAMissingPeer)
{
    Node server, sender;
    auto context = sender.context();
    auto acceptor = loopback_acceptor(server);
    auto served = serve_once(server, acceptor, server.context());
    core::LanPeer peer;
    peer.public_key = server.public_key();
    peer.address.ip = asio::ip::make_address("127.0.0.1");
    peer.address.tcp_port = acceptor.local_endpoint().port();
    const protocol::WireMessage pong { protocol::PongMessage { 3, {}, std::nullopt } };
    auto sent = async::block_on(sender.executor(), send_one_shot(sender.core, context, peer, pong));
    EXPECT_TRUE(sent) << (sent ? "" : sent.error().chain_text());
    // A Pong needs no answer, so the sender's close ends the link quietly.
    EXPECT_TRUE(served.get());
    acceptor.close();
    auto missing = async::block_on(sender.executor(), send_one_shot(sender.core, context, peer, ping(4)));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("could not connect to ")) << missing.error().message();
}

} // namespace
} // namespace velmora::network
