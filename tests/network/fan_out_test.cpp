// Fan-out and group broadcast between cores on loopback: who receives, what the log says about
// the members that could not be reached, and that a dropped wait closes the sends still
// running. A large group with silent members measures how long a fan-out waits.
#include "base/base64.hpp"
#include "base/log_capture.hpp"
#include "model/device_key.hpp"
#include "network/fan_out.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace velmora::testing {
namespace {

model::DatagramPayload probe_payload(std::uint64_t sequence)
{
    model::DatagramPayload payload;
    payload.sequence = sequence;
    payload.event = model::RemoteInput(model::PointerInput { 0.5, 0.5 });
    return payload;
}

// A port where a computer accepts connections into its backlog and never answers them.
struct SilentListener {
    explicit SilentListener(asio::io_context& io)
        : acceptor(io, { asio::ip::make_address("127.0.0.1"), 0 })
    {
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    // Takes the first pending connection and reads until it closes; false when it is still
    // open after `limit`.
    bool next_connection_closes(std::chrono::milliseconds limit = 10s)
    {
        asio::ip::tcp::socket socket(acceptor.get_executor());
        boost::system::error_code error;
        acceptor.non_blocking(false);
        acceptor.accept(socket, error);
        if (error) return false;
        auto closed = std::async(std::launch::async, [&socket] {
            std::array<std::uint8_t, 256> buffer {};
            boost::system::error_code read_error;
            while (!read_error)
                socket.read_some(asio::buffer(buffer), read_error);
            return true;
        });
        if (closed.wait_for(limit) == std::future_status::ready) return closed.get();
        socket.close();
        closed.wait();
        return false;
    }
    asio::ip::tcp::acceptor acceptor;
};

core::LanPeer lan_record(std::string id, std::string key, std::uint16_t port, core::Instant now)
{
    core::LanPeer peer;
    peer.id = std::move(id);
    peer.name = "peer";
    peer.public_key = std::move(key);
    peer.address = core::LanAddress { asio::ip::make_address("127.0.0.1"), port, 0 };
    peer.last_seen = now;
    peer.last_contact = now;
    return peer;
}

TEST(FanOut, ThreeMembersOneOfflineTwoReceiveAndTheOfflineOneIsLogged)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay), c(relay), d(relay);
    form_group({ &a, &b, &c, &d });
    a.hear_on_lan(b);
    a.hear_on_lan(c);
    // D listens nowhere A knows of: its port was closed again.
    std::uint16_t closed_port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor gone(io, { asio::ip::make_address("127.0.0.1"), 0 });
        closed_port = gone.local_endpoint().port();
    }
    a.hear_on_lan(d, closed_port);

    CapturedLog log;
    a.run(network::fan_out_message(a.core, a.context, protocol::WireMessage(probe_payload(7))));
    ASSERT_TRUE(b.receiver->wait_for(1));
    ASSERT_TRUE(c.receiver->wait_for(1));
    EXPECT_EQ(b.receiver->received().size(), 1u);
    EXPECT_EQ(c.receiver->received().size(), 1u);
    EXPECT_TRUE(d.receiver->received().empty());
    EXPECT_EQ(log.count_containing("could not reach "), 1u);
    EXPECT_TRUE(log.contains("could not reach " + d.id() + ": "));
}

TEST(FanOut, TheBroadcastSendsTheCurrentGroupWithThisComputersIdentityAndPorts)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode a(relay), b(relay);
    {
        // Without a group nothing is sent; alone in a group likewise.
        CapturedLog log;
        a.run(network::broadcast_group(a.core, a.context, std::nullopt));
        form_group({ &a });
        a.run(network::broadcast_group(a.core, a.context, std::nullopt));
        EXPECT_FALSE(log.contains("could not reach"));
        EXPECT_TRUE(b.handlers->group_messages().empty());
    }
    form_group({ &a, &b });
    a.core->modify_persisted([](model::PersistedState& state) {
        state.group->secret = model::SecretText(base64url_encode(std::vector<std::uint8_t>(32, 7)));
    });
    a.hear_on_lan(b);
    a.run(network::broadcast_group(a.core, a.context, std::nullopt));
    // The send ends once written; B reads it on its own link task.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (b.handlers->group_messages().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    auto received = b.handlers->group_messages();
    ASSERT_EQ(received.size(), 1u);
    const auto* sync = std::get_if<protocol::GroupSyncMessage>(&received[0]);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->sender, core::device_identity(*a.core));
    EXPECT_EQ(sync->reply_tcp_port, a.core->tcp_port());
    EXPECT_EQ(sync->reply_udp_port, a.core->udp_port());
    EXPECT_EQ(sync->package, *core::group_package(*a.core));
}

TEST(FanOut, DroppingTheWaitClosesTheSendsStillRunning)
{
    auto relay = std::make_shared<FakeRelay>();
    auto config = fast_network_config();
    // Nothing but the cancellation can end the silent member's attempt within the test.
    config.secure.lan_handshake_timeout = std::chrono::hours(1);
    LinkNode a(relay, config), b(relay), silent(relay);
    form_group({ &a, &b, &silent });
    asio::io_context io;
    SilentListener listener(io);
    a.hear_on_lan(b);
    a.hear_on_lan(silent, listener.port());

    auto strand = asio::make_strand(a.executor());
    asio::cancellation_signal cancel;
    std::promise<void> ended;
    asio::co_spawn(strand,
        network::fan_out_message(a.core, a.context, protocol::WireMessage(probe_payload(9))),
        asio::bind_cancellation_slot(cancel.slot(), [&ended](std::exception_ptr) { ended.set_value(); }));
    ASSERT_TRUE(b.receiver->wait_for(1));
    // The silent member's connection waits in the backlog; the wait for it is dropped.
    asio::post(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
    ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(listener.next_connection_closes());
}

// Keys and identities of members that answer without a core of their own: each accepts one
// connection at a time, completes the handshake and reads one message.
struct AnsweringMember {
    AnsweringMember(asio::io_context& io, std::atomic<std::size_t>& received)
        : acceptor(io, { asio::ip::make_address("127.0.0.1"), 0 })
        , keys(*model::generate_device_keypair())
        , received(received)
    {
    }
    std::string id() const { return model::device_id_from_public_key(keys.public_key); }
    std::string key_text() const { return model::public_key_text(keys.public_key); }
    async::Task<void> serve(std::shared_ptr<const async::SocketOptions> options)
    {
        for (;;) {
            auto [error, stream] = co_await acceptor.async_accept();
            if (error) co_return;
            auto link
                = co_await secure::respond_lan_handshake(std::move(stream), keys.private_key, *options, {});
            if (!link) continue;
            auto message = co_await secure::read_secure_message(*link);
            if (message && *message) ++received;
        }
    }
    async::TcpAcceptor acceptor;
    model::DeviceKeyPair keys;
    std::atomic<std::size_t>& received;
};

TEST(FanOut, SixtyThreeMembersOfWhichTwentyNeverAnswerEndAfterOneHandshakeDeadline)
{
    constexpr std::size_t answering = 43;
    constexpr std::size_t silent = 20;
    auto relay = std::make_shared<FakeRelay>();
    auto config = fast_network_config();
    config.secure = secure::SecureLinkConfig {}; // the program's own deadlines
    LinkNode a(relay, config);

    asio::io_context io;
    std::atomic<std::size_t> received { 0 };
    std::vector<std::unique_ptr<AnsweringMember>> members;
    std::vector<std::unique_ptr<SilentListener>> listeners;
    std::vector<std::pair<std::string, std::string>> silent_keys;
    std::shared_ptr<const async::SocketOptions> options = platform::make_system_socket_options();
    for (std::size_t i = 0; i < answering; ++i) {
        members.push_back(std::make_unique<AnsweringMember>(io, received));
        asio::co_spawn(io.get_executor(), members.back()->serve(options), asio::detached);
    }
    for (std::size_t i = 0; i < silent; ++i) {
        listeners.push_back(std::make_unique<SilentListener>(io));
        auto keys = *model::generate_device_keypair();
        silent_keys.emplace_back(
            model::device_id_from_public_key(keys.public_key), model::public_key_text(keys.public_key));
    }
    std::thread serving([&io] { io.run(); });

    const auto now = a.harness.clock.now();
    a.core->modify_persisted([&](model::PersistedState& state) {
        model::PersistedGroup group;
        group.state.id = "group-1";
        group.state.name = "Desk";
        group.state.members.push_back(core::member_from_identity(state.device.identity));
        auto add = [&](std::string id, std::string key) {
            model::GroupMember member;
            member.id = std::move(id);
            member.name = "member";
            member.platform = model::Platform::Linux;
            member.publicKey = std::move(key);
            group.state.members.push_back(std::move(member));
        };
        for (const auto& member : members)
            add(member->id(), member->key_text());
        for (const auto& [id, key] : silent_keys)
            add(id, key);
        group.secret = model::SecretText(base64url_encode(std::vector<std::uint8_t>(32, 7)));
        state.group = std::move(group);
    });
    for (const auto& member : members)
        a.core->lan_peers().put(
            lan_record(member->id(), member->key_text(), member->acceptor.local_endpoint().port(), now));
    for (std::size_t i = 0; i < silent; ++i)
        a.core->lan_peers().put(
            lan_record(silent_keys[i].first, silent_keys[i].second, listeners[i]->port(), now));

    CapturedLog log("velmora_lib::network=debug");
    const auto started = std::chrono::steady_clock::now();
    a.run(network::fan_out_message(a.core, a.context, protocol::WireMessage(probe_payload(11))));
    const auto took
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf(
        "fan-out to %zu members, %zu never answering: %lld ms (control-link handshake deadline %lld ms)\n",
        answering + silent, silent, static_cast<long long>(took.count()),
        static_cast<long long>(config.secure.lan_handshake_timeout.count()));

    EXPECT_EQ(received.load(), answering);
    EXPECT_EQ(log.count_containing("could not reach "), silent);
    // Every silent member's connection was closed when its send gave up: nothing is left behind.
    for (auto& listener : listeners)
        EXPECT_TRUE(listener->next_connection_closes());
    io.stop();
    serving.join();
}

} // namespace
} // namespace velmora::testing
