#include "platform/system_socket_options.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

namespace asio = boost::asio;

TEST(Win32SocketOptions, KeepAliveIsTurnedOnForAConnectedSocket)
{
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, { asio::ip::address_v4::loopback(), 0 });
    async::TcpSocket socket(context);
    socket.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket accepted = acceptor.accept();

    asio::socket_base::keep_alive before;
    socket.get_option(before);
    ASSERT_FALSE(before.value());
    auto options = make_system_socket_options();
    auto enabled = options->enable_keep_alive(socket, { std::chrono::seconds(10), std::chrono::seconds(3) });
    ASSERT_TRUE(enabled.has_value()) << enabled.error().chain_text();
    asio::socket_base::keep_alive after;
    socket.get_option(after);
    EXPECT_TRUE(after.value());
    // The system keeps its own retransmission limit.
    EXPECT_TRUE(options->limit_unacknowledged(socket, std::chrono::seconds(5)).has_value());
}

TEST(Win32SocketOptions, AClosedSocketIsRefusedWithTheSystemsText)
{
    asio::io_context context;
    async::TcpSocket socket(context);
    socket.open(asio::ip::tcp::v4());
    socket.close();
    auto enabled = make_system_socket_options()->enable_keep_alive(socket, {});
    ASSERT_FALSE(enabled.has_value());
    EXPECT_NE(enabled.error().chain_text().find("SIO_KEEPALIVE_VALS"), std::string::npos);
}

} // namespace
} // namespace velmora::platform
