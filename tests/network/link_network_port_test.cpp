// The core's network port on real links before and after its network has started: until the
// start state is marked, and whenever the core is not there, sends fail as not started and
// fan-outs and broadcasts go to the port behind it; from the start on they take the links.
// Discovery always goes to the port behind.
#include "core/support/core_harness.hpp"
#include "network/link_network_port.hpp"
#include "network/network_context.hpp"
#include "network/presence_over_core.hpp"
#include "network/support/start_links.hpp"
#include "support/recording_network_port.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;
using Phase = NetworkStartState::Phase;

constexpr std::string_view unknown_member = "bbbbbbbbbbbbbbbbbbbbbbbb";

// A loopback port nothing listens on: a connection to it is refused at once.
std::uint16_t closed_loopback_port()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, { boost::asio::ip::make_address("127.0.0.1"), 0 });
    return acceptor.local_endpoint().port();
}

enum class CoreOfPort { Started, NeverMade };

struct PortRig {
    explicit PortRig(CoreOfPort core_of_port)
    {
        context->config.secure.lan_handshake_timeout = 1s;
        auto services = harness.core_services();
        services.handle = std::make_shared<core::CoreHandle>();
        // A handle nobody fills stands for a port whose core is not there.
        auto port_handle
            = core_of_port == CoreOfPort::Started ? services.handle : std::make_shared<core::CoreHandle>();
        port = std::make_shared<LinkNetworkPort>(port_handle, context, state, others,
            Presence::create(presence_services_over_core(port_handle, context)));
        services.ports.network = port;
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(), std::move(services)));
        EXPECT_TRUE(started) << (started ? "" : started.error().chain_text());
        core = started->core;
        listener.emplace(std::move(started->listener));
    }
    ~PortRig() { core->shutdown(); }

    // The lines `action` added to the log of the port behind.
    template <typename Action> std::vector<std::string> calls_behind(Action action)
    {
        const std::size_t before = others->calls().size();
        action();
        auto calls = others->calls();
        return { calls.begin() + std::ptrdiff_t(before), calls.end() };
    }

    testing::CoreHarness harness;
    std::shared_ptr<testing::RecordingNetworkPort> others = std::make_shared<testing::RecordingNetworkPort>();
    std::shared_ptr<NetworkContext> context = make_network_context();
    std::shared_ptr<NetworkStartState> state = std::make_shared<NetworkStartState>();
    std::shared_ptr<LinkNetworkPort> port;
    std::shared_ptr<core::AppCore> core;
    std::optional<async::TcpAcceptor> listener;
};

struct Case {
    const char* name;
    CoreOfPort core;
    Phase phase;
    bool on_links;
};

TEST(LinkNetworkPort, SendsTakeTheLinksOnlyOnceTheNetworkHasStartedAndTheCoreIsThere)
{
    const Case cases[] = {
        { "not started", CoreOfPort::Started, Phase::NotStarted, false },
        { "started", CoreOfPort::Started, Phase::Started, true },
        { "started without a core", CoreOfPort::NeverMade, Phase::Started, false },
        { "neither", CoreOfPort::NeverMade, Phase::NotStarted, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        PortRig rig(row.core);
        if (row.phase == Phase::Started) rig.state->mark_started();
        ASSERT_EQ(rig.state->phase(), row.phase);
        auto executor = rig.harness.runtime.executor();

        Result<void> member_send;
        EXPECT_TRUE(
            rig.calls_behind([&] {
                   member_send = async::block_on(executor,
                       rig.port->send_to_member(std::string(unknown_member), protocol::PingMessage {}));
               })
                .empty());
        ASSERT_FALSE(member_send);
        EXPECT_EQ(member_send.error().message() == network_not_started_text, !row.on_links)
            << member_send.error().chain_text();

        core::LanPeer peer;
        peer.id = std::string(unknown_member);
        peer.address
            = core::LanAddress { boost::asio::ip::make_address("127.0.0.1"), closed_loopback_port(), 0 };
        Result<void> one_shot;
        EXPECT_TRUE(rig.calls_behind([&] {
                           one_shot = async::block_on(
                               executor, rig.port->send_one_shot(peer, protocol::PingMessage {}));
                       })
                        .empty());
        ASSERT_FALSE(one_shot);
        EXPECT_EQ(one_shot.error().message() == network_not_started_text, !row.on_links)
            << one_shot.error().chain_text();

        const std::vector<std::string> none;
        EXPECT_EQ(rig.calls_behind([&] {
            async::block_on(executor, rig.port->fan_out_message(protocol::PingMessage {}));
        }),
            row.on_links ? none : std::vector<std::string> { "fan_out_message" });
        EXPECT_EQ(
            rig.calls_behind([&] { async::block_on(executor, rig.port->broadcast_group(std::nullopt)); }),
            row.on_links ? none : std::vector<std::string> { "broadcast_group" });

        EXPECT_EQ(rig.calls_behind([&] { rig.port->refresh_discovery(); }),
            std::vector<std::string> { "refresh_discovery" });
        EXPECT_EQ(rig.calls_behind([&] { rig.port->stop_discovery(); }),
            std::vector<std::string> { "stop_discovery" });
        // Links that were never opened: closing and greeting only look.
        EXPECT_TRUE(rig.calls_behind([&] {
                           rig.port->close_peer_link_on_path(
                               std::string(unknown_member), model::ConnectionPath::Lan);
                       })
                        .empty());
    }
}

TEST(LinkNetworkPort, OnceTheNetworkStartMarksItsStateFanOutsTakeTheLinks)
{
    PortRig rig(CoreOfPort::Started);
    ASSERT_EQ(rig.state->phase(), Phase::NotStarted);
    testing::start_network_links(
        rig.core, rig.context, *rig.state, std::move(*rig.listener), testing::RelayTasks::Skip);
    EXPECT_EQ(rig.state->phase(), Phase::Started);
    // Fan-outs after the start take the links.
    EXPECT_TRUE(rig.calls_behind([&] {
                       async::block_on(rig.harness.runtime.executor(),
                           rig.port->fan_out_message(protocol::PingMessage {}));
                   })
                    .empty());
}

} // namespace
} // namespace velmora::network
