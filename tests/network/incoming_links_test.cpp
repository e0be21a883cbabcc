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
#include "support/eventually.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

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
    // `clipboard` takes the recording port's place when given.
    explicit Node(
        std::shared_ptr<core::ClipboardPort> clipboard = nullptr, async::RuntimeConfig runtime = { 2, 1 })
        : harness(runtime)
    {
        auto services = harness.core_services();
        if (clipboard) services.ports.clipboard = std::move(clipboard);
        auto result = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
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
        made->input_release = core->ports().input;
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
    auto own = from.core->group().static_key();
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

// Holds a clipboard apply until the test lets it go, so that the link that carried it can be
// cancelled while the apply runs on the blocking pool.
struct HeldApply {
    std::future<void> entered() { return m_entered.get_future(); }
    void release() { m_released.set_value(); }
    Result<void> apply()
    {
        m_entered.set_value();
        m_release.wait();
        return {};
    }

private:
    std::promise<void> m_entered;
    std::promise<void> m_released;
    std::shared_future<void> m_release = m_released.get_future().share();
};

// The core's shutdown cancels every link; one whose clipboard apply is running ends once the
// apply returns. The apply runs on the blocking pool, whose other thread would otherwise see the
// cancellation while the apply's own thread goes back to the link, and end the process.
TEST(IncomingLinks, ALinkCancelledWhileItsClipboardIsAppliedEndsAfterTheApply)
{
    auto held = std::make_shared<HeldApply>();
    auto clipboard = std::make_shared<testing::RecordingClipboardPort>();
    clipboard->answer_applies(
        [held](const protocol::ClipboardBundle&, const std::string&) { return held->apply(); });
    // A second pool thread, free while the apply holds the first.
    Node server(clipboard, { .worker_threads = 2, .blocking_threads = 2 }), member;
    form_group({ &server, &member });
    protocol::ClipboardBundle bundle;
    bundle.text = "held";
    bundle.origin_device_id = member.id();
    auto acceptor = loopback_acceptor(server);
    asio::cancellation_signal cancel;
    auto strand = asio::make_strand(server.executor());
    auto served = asio::co_spawn(
        strand,
        [](std::shared_ptr<core::AppCore> core, std::shared_ptr<NetworkContext> context,
            tcp::acceptor& acceptor) -> async::Task<Result<void>> {
            auto socket = co_await acceptor.async_accept(async::checked_awaitable);
            auto remote = socket.remote_endpoint();
            co_return co_await serve_lan_connection(core, context, std::move(socket), remote);
        }(server.core, server.context(), acceptor),
        asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    // The member stays until the server ends the link.
    std::jthread client([&] {
        run_client(member, acceptor.local_endpoint(), server.public_key(), { { bundle }, 1 });
    });

    auto entered = held->entered();
    EXPECT_EQ(entered.wait_for(20s), std::future_status::ready);
    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    // The cancellation reaches the apply's task through the pool's free thread.
    std::this_thread::sleep_for(200ms);
    held->release();

    ASSERT_EQ(served.wait_for(20s), std::future_status::ready);
    try {
        auto result = served.get();
        EXPECT_FALSE(result);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted);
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
            auto own = item.client->core->group().static_key();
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
    config.stranger_links.per_source = 3;
    auto context = server.context(config);
    auto endpoint = server.endpoint();
    server.core->tasks().spawn(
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

// A connection from `source` (any loopback address) to `endpoint`.
tcp::socket connect_from(Node& node, const char* source, tcp::endpoint endpoint)
{
    tcp::socket socket(node.executor());
    socket.open(tcp::v4());
    socket.bind({ asio::ip::make_address(source), 0 });
    socket.connect(endpoint);
    return socket;
}

// True when the server closed `socket` (read sees the end); false while it stays open.
bool closed_by_server(tcp::socket& socket, bool wait)
{
    std::array<std::uint8_t, 1> byte {};
    boost::system::error_code error;
    socket.non_blocking(!wait);
    // A bounded wait: a socket the server never closes fails the test instead of stalling it.
    const timeval limit { 10, 0 };
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    socket.read_some(asio::buffer(byte), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
}

// The stranger budget is full: the oldest stranger of the source goes, or the oldest of all
// when the total is full, and the new connection stays.
TEST(IncomingLinks, TheOldestStrangerIsClosedToMakeRoom)
{
    Node server;
    auto config = Node::test_config();
    config.stranger_links = { .per_source = 2, .total = 2 };
    config.secure.responder_timeout = 30s;
    auto context = server.context(config);
    auto endpoint = server.endpoint();
    server.core->tasks().spawn(
        run_secure_listener(server.core, context, std::move(*server.listener)), "listener");

    auto first = connect_from(server, "127.0.0.2", endpoint);
    auto second = connect_from(server, "127.0.0.2", endpoint);
    auto third = connect_from(server, "127.0.0.2", endpoint);
    EXPECT_TRUE(closed_by_server(first, true)) << "the source's oldest made room";
    auto other = connect_from(server, "127.0.0.3", endpoint);
    EXPECT_TRUE(closed_by_server(second, true)) << "the oldest of all made room";
    for (auto* kept : { &third, &other })
        EXPECT_FALSE(closed_by_server(*kept, false));
    EXPECT_EQ(context->admission->evictions(), 2u);
}

// A member's link is never closed for room: strangers from its own address come and go.
TEST(IncomingLinks, AMembersLinkIsNeverClosedForRoom)
{
    Node server, member;
    form_group({ &server, &member });
    auto config = Node::test_config();
    config.stranger_links = { .per_source = 2, .total = 2 };
    config.secure.responder_timeout = 30s;
    auto context = server.context(config);
    auto endpoint = server.endpoint();
    server.core->tasks().spawn(
        run_secure_listener(server.core, context, std::move(*server.listener)), "listener");

    auto link = async::block_on(member.executor(), dial(member, endpoint, server.public_key()));
    ASSERT_TRUE(link) << link.error().chain_text();
    auto ping_over_link = [&](std::uint64_t sent_at) {
        return async::block_on(member.executor(), [&]() -> async::Task<Result<std::uint64_t>> {
            const protocol::WireMessage message = protocol::PingMessage { sent_at, {}, false };
            VELMORA_CO_TRY(co_await secure::send_secure_message(*link, message));
            VELMORA_CO_TRY_ASSIGN(auto answer, co_await secure::read_secure_message(*link));
            if (!answer || !std::holds_alternative<protocol::PongMessage>(*answer)) co_return fail("no Pong");
            co_return std::get<protocol::PongMessage>(*answer).sent_at_ms;
        }());
    };
    // Answered, so the server has seen the handshake prove a member.
    ASSERT_TRUE(ping_over_link(40));
    std::vector<tcp::socket> strangers;
    for (int i = 0; i < 6; ++i)
        strangers.push_back(connect_from(server, "127.0.0.1", endpoint));
    EXPECT_TRUE(closed_by_server(strangers.front(), true));
    auto answered = ping_over_link(41);
    ASSERT_TRUE(answered) << answered.error().chain_text();
    EXPECT_EQ(*answered, 41u);
    EXPECT_EQ(context->admission->strangers(), 2u);
}

// One length-prefixed frame off a blocking socket with a bounded wait; empty when none came.
std::vector<std::uint8_t> read_frame_from(tcp::socket& socket)
{
    const timeval limit { 10, 0 };
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::array<std::uint8_t, 4> header {};
    boost::system::error_code error;
    asio::read(socket, asio::buffer(header), error);
    if (error) return {};
    std::vector<std::uint8_t> body(
        (std::size_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3]);
    asio::read(socket, asio::buffer(body), error);
    if (error) return {};
    std::vector<std::uint8_t> frame(header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The first handshake frame `from` sends when it dials `key`, as a listener on loopback that
// never answers records it.
std::vector<std::uint8_t> record_first_frame(Node& from, const std::string& key)
{
    tcp::acceptor recorder(from.executor(), { asio::ip::make_address("127.0.0.1"), 0 });
    auto recorded = std::async(std::launch::async, [&] {
        tcp::socket socket(from.executor());
        recorder.accept(socket);
        return read_frame_from(socket);
    });
    auto link = async::block_on(from.executor(), dial(from, recorder.local_endpoint(), key));
    EXPECT_FALSE(link) << "nobody answered the recorded handshake";
    return recorded.get();
}

// A recorded first handshake message of a member proves its key, not a fresh sender: replayed
// a thousand times it holds no more places than strangers from its source may, and the real
// member, dialling as well, is served and then kept as a member.
TEST(IncomingLinks, ReplaysOfAMembersFirstHandshakeMessageHoldNoMoreThanStrangers)
{
    constexpr int replays = 1000;
    struct Case {
        const char* replayed_from;
    };
    // From another host, and from the member's own address.
    for (const Case& test : { Case { "127.0.0.2" }, Case { "127.0.0.1" } }) {
        SCOPED_TRACE(test.replayed_from);
        Node server, member;
        form_group({ &server, &member });
        auto config = Node::test_config();
        const std::size_t per_source = config.stranger_links.per_source;
        auto context = server.context(config);
        auto endpoint = server.endpoint();
        server.core->tasks().spawn(
            run_secure_listener(server.core, context, std::move(*server.listener)), "listener");
        const auto first = record_first_frame(member, server.public_key());
        ASSERT_FALSE(first.empty());

        std::vector<tcp::socket> held;
        int answered = 0;
        auto replay = [&](int count) {
            for (int i = 0; i < count; ++i) {
                auto socket = connect_from(server, test.replayed_from, endpoint);
                asio::write(socket, asio::buffer(first));
                // The responder answers a replay as any first message: the wire is unchanged.
                if (!read_frame_from(socket).empty()) ++answered;
                held.push_back(std::move(socket));
                // Replays the server closed are let go here, so the test's own descriptors stay few.
                std::erase_if(held, [](tcp::socket& kept) { return closed_by_server(kept, false); });
            }
        };
        replay(replays);
        EXPECT_EQ(answered, replays);
        EXPECT_EQ(context->admission->evictions(), std::uint64_t(replays) - per_source);
        EXPECT_TRUE(
            velmora::testing::eventually([&] { return context->admission->open_links() <= per_source; }, 10s))
            << context->admission->open_links() << " incoming links open";
        std::erase_if(held, [](tcp::socket& kept) { return closed_by_server(kept, false); });
        EXPECT_LE(held.size(), per_source);

        auto link = async::block_on(member.executor(), dial(member, endpoint, server.public_key()));
        ASSERT_TRUE(link) << link.error().chain_text();
        auto ping_over_link = [&](std::uint64_t sent_at) {
            return async::block_on(member.executor(), [&]() -> async::Task<Result<std::uint64_t>> {
                const protocol::WireMessage message = protocol::PingMessage { sent_at, {}, false };
                VELMORA_CO_TRY(co_await secure::send_secure_message(*link, message));
                VELMORA_CO_TRY_ASSIGN(auto answer, co_await secure::read_secure_message(*link));
                if (!answer || !std::holds_alternative<protocol::PongMessage>(*answer))
                    co_return fail("no Pong");
                co_return std::get<protocol::PongMessage>(*answer).sent_at_ms;
            }());
        };
        auto answered_first = ping_over_link(1);
        ASSERT_TRUE(answered_first) << answered_first.error().chain_text();
        // Its Ping decrypted: the member's link leaves the budget the replays go on filling.
        replay(int(per_source) * 2);
        auto answered_later = ping_over_link(2);
        ASSERT_TRUE(answered_later) << answered_later.error().chain_text();
        EXPECT_EQ(*answered_later, 2u);
        EXPECT_LE(context->admission->strangers(), per_source);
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

// One-shot sends to a listener that never answers the handshake: only the bound runs at once,
// the rest fail at once, and the places come back when the sends end.
TEST(OneShot, OnlyTheBoundRunsAtOnce)
{
    Node server, sender;
    auto config = Node::test_config();
    config.max_one_shot_sends = 4;
    config.secure.lan_handshake_timeout = 400ms;
    auto context = sender.context(config);
    auto acceptor = loopback_acceptor(server); // accepts nothing: the handshakes wait
    core::LanPeer peer;
    peer.public_key = server.public_key();
    peer.address.ip = asio::ip::make_address("127.0.0.1");
    peer.address.tcp_port = acceptor.local_endpoint().port();
    const protocol::WireMessage pong { protocol::PongMessage { 3, {}, std::nullopt } };
    std::vector<std::future<Result<void>>> sends;
    for (int i = 0; i < 10; ++i)
        sends.push_back(asio::co_spawn(
            sender.executor(), send_one_shot(sender.core, context, peer, pong), asio::use_future));
    int refused = 0;
    for (auto& send : sends) {
        auto sent = send.get();
        ASSERT_FALSE(sent);
        if (sent.error().message() == too_many_one_shots_text) ++refused;
    }
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(context->one_shots->load(), 0u);
}

} // namespace
} // namespace velmora::network
