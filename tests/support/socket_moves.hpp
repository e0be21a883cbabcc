#pragma once
// Whether this system lets a connected socket leave its loop for another. wine 8 refuses the
// release Asio needs on Windows (which has it from 8.1), so there a link stays on the loop that
// first read it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace velmora::testing {

inline bool sockets_move_between_loops()
{
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, { asio::ip::address_v4::loopback(), 0 });
    asio::ip::tcp::socket probe(io);
    probe.connect(acceptor.local_endpoint());
    boost::system::error_code error;
    const auto handle = probe.release(error);
    if (error) return false;
    // Taken back so that it is closed.
    asio::ip::tcp::socket released(io);
    released.assign(asio::ip::tcp::v4(), handle, error);
    return !error;
}

} // namespace velmora::testing
