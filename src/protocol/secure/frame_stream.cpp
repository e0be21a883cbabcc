#include "protocol/secure/frame_stream.hpp"

namespace velmora::secure {

async::Task<Result<bool>> FrameStream::read_frame_view(std::span<const std::uint8_t>& body)
{
    VELMORA_CO_TRY_ASSIGN(const bool more, co_await read_frame(m_viewed_frame));
    body = m_viewed_frame;
    co_return more;
}

TcpFrameStream::TcpFrameStream(TcpStream socket)
    : m_socket(std::move(socket))
{
}

async::Task<Result<void>> TcpFrameStream::write_frame(std::span<const std::uint8_t> body)
{
    return write_secure_frame(m_socket, body);
}

async::Task<Result<bool>> TcpFrameStream::read_frame(Bytes& body)
{
    return read_secure_frame_ahead(m_socket, m_ahead, body);
}

async::Task<Result<bool>> TcpFrameStream::read_frame_view(std::span<const std::uint8_t>& body)
{
    return read_secure_frame_ahead(m_socket, m_ahead, body);
}

bool TcpFrameStream::move_to(const async::Executor& executor)
{
    if (m_socket.get_executor() == executor) return true;
    boost::system::error_code error;
    const auto protocol = m_socket.local_endpoint(error).protocol();
    if (error) return false;
    // The descriptor leaves the old loop's reactor and joins the new one; its options stay,
    // and so does the non-blocking mode, which the socket object keeps rather than the system.
    const auto old_executor = m_socket.get_executor();
    const bool non_blocking = m_socket.non_blocking();
    const auto handle = m_socket.release(error);
    if (error) return false;
    TcpStream moved(executor);
    moved.assign(protocol, handle, error);
    if (!error) {
        // Without the mode the link still works, through the reactor.
        boost::system::error_code ignored;
        if (non_blocking) moved.non_blocking(true, ignored);
        m_socket = std::move(moved);
        return true;
    }
    // Refused by the new loop: back to the old one (the socket stays closed if that fails too).
    TcpStream back(old_executor);
    back.assign(protocol, handle, error);
    m_socket = std::move(back);
    return false;
}

void TcpFrameStream::close()
{
    boost::system::error_code ignored;
    m_socket.shutdown(TcpStream::shutdown_both, ignored);
    m_socket.close(ignored);
}

async::Task<Result<void>> RelayFrameStream::write_frame(std::span<const std::uint8_t> body)
{
    return write_relay_stream_frame(*m_stream, body);
}

async::Task<Result<bool>> RelayFrameStream::read_frame(Bytes& body)
{
    // Whatever ends a relay stream shows as its end, never as an error.
    auto frame = co_await read_relay_stream_frame(*m_stream);
    if (!frame) co_return false;
    body = std::move(*frame);
    co_return true;
}

void RelayFrameStream::close()
{
    close_relay_stream(*m_stream);
}

} // namespace velmora::secure
