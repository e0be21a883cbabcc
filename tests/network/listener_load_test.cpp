// The listener under load: 1,000 connections that never send and 16 handshaken strangers each
// in the middle of a message that never ends, all at once, with the default settings. A member
// is served again once the silent connections have been dropped, and memory stays bounded.
// The time to service and the resident size are printed as figures.

#include "network/member_links.hpp"
#include "network/support/link_nodes.hpp"
#include "protocol/secure/secure_handshake.hpp"
#include "protocol/secure/secure_message.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace velmora::network {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testing::FakeRelay;
using testing::LinkNode;

double resident_mib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

async::Task<Result<protocol::PongMessage>> ping_over_lan(LinkNode& from, LinkNode& to)
{
    VELMORA_CO_TRY_ASSIGN(
        auto link, co_await connect_member(from.core, from.context, to.id(), LinkPurpose::Control));
    const protocol::WireMessage ping = protocol::PingMessage { 99, {}, false };
    VELMORA_CO_TRY(co_await secure::send_secure_message(link, ping));
    VELMORA_CO_TRY_ASSIGN(auto answer, co_await secure::read_secure_message(link));
    if (!answer || !std::holds_alternative<protocol::PongMessage>(*answer)) co_return fail("no Pong");
    co_return std::get<protocol::PongMessage>(*answer);
}

// A handshaken link from a stranger that starts a message and never finishes it.
async::Task<Result<secure::SecureLink>> unfinished_message(LinkNode& stranger, LinkNode& to)
{
    auto key = stranger.core->group().static_key();
    secure::LanDialTarget target { asio::ip::make_address("127.0.0.1"), to.tcp_port, to.public_key() };
    VELMORA_CO_TRY_ASSIGN(auto link,
        co_await secure::connect_lan_initiator(std::move(target), *key, 4000ms,
            *stranger.context->socket_options, stranger.context->config.secure));
    std::vector<std::uint8_t> chunk(60'000, 0x42);
    VELMORA_CO_TRY(co_await secure::send_secure_chunk(link, chunk, secure::LastChunk::No));
    co_return std::move(link);
}

TEST(ListenerLoad, ServesAMemberPastSilentConnectionsAndUnfinishedMessages)
{
    auto relay = std::make_shared<FakeRelay>();
    LinkNode server(relay, NetworkConfig {});
    LinkNode member(relay, NetworkConfig {});
    LinkNode stranger(relay, NetworkConfig {});
    testing::form_group({ &server, &member });
    member.hear_on_lan(server);
    ASSERT_TRUE(member.run(ping_over_lan(member, server)));
    const double before = resident_mib();

    std::vector<secure::SecureLink> strangers;
    for (int i = 0; i < 16; ++i) {
        auto link = stranger.run(unfinished_message(stranger, server));
        ASSERT_TRUE(link) << link.error().chain_text();
        strangers.push_back(std::move(*link));
    }
    std::vector<tcp::socket> silent;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.tcp_port);
    for (int i = 0; i < 1000; ++i) {
        tcp::socket socket(member.executor());
        boost::system::error_code error;
        socket.connect(endpoint, error);
        ASSERT_FALSE(error) << error.message();
        silent.push_back(std::move(socket));
    }
    const double loaded = resident_mib();

    const auto start = std::chrono::steady_clock::now();
    Result<protocol::PongMessage> pong = fail("not tried");
    for (int attempt = 0; attempt < 150 && !pong; ++attempt) {
        pong = member.run(ping_over_lan(member, server));
        if (!pong) std::this_thread::sleep_for(100ms);
    }
    const auto served_after = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(pong) << pong.error().chain_text();
    EXPECT_EQ(pong->sent_at_ms, 99u);
    const double peak = std::max(loaded, resident_mib());
    std::printf("listener load: member served after %lld ms; resident %.1f MiB before, %.1f MiB under load\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(served_after).count()),
        before, peak);
    // AddressSanitizer's shadow memory and quarantine roughly double what the process holds;
    // ThreadSanitizer keeps shadow and history for every thread's accesses on top.
#if defined(__SANITIZE_ADDRESS__)
    constexpr double limit = 300.0;
#elif defined(__SANITIZE_THREAD__)
    constexpr double limit = 400.0;
#else
    constexpr double limit = 100.0;
#endif
    EXPECT_LT(peak, limit);
}

} // namespace
} // namespace velmora::network
