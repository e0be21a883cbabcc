#include "protocol/secure/secure_frame.hpp"

#include "protocol/secure/secure_limits.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <limits>

namespace velmora::secure {
namespace asio = boost::asio;

async::Task<Result<void>> write_secure_frame(TcpStream& stream, std::span<const std::uint8_t> body)
{
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) co_return fail("secure frame is too large");
    const auto length = static_cast<std::uint32_t>(body.size());
    const std::array<std::uint8_t, secure_frame_header_length> header {
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)
    };
    std::size_t written = 0;
    if (stream.non_blocking()) {
        boost::system::error_code error;
        written = stream.write_some(std::array<asio::const_buffer, 2> { asio::buffer(header),
                                        asio::buffer(body.data(), body.size()) },
            error);
        if (error && error != asio::error::would_block)
            co_return fail(Error::from_error_code("could not write secure frame", error));
        if (written == header.size() + body.size()) co_return Result<void> {};
    }
    const std::size_t header_written = std::min(written, header.size());
    const std::size_t body_written = written - header_written;
    const std::array<asio::const_buffer, 2> buffers { asio::buffer(header.data() + header_written,
                                                          header.size() - header_written),
        asio::buffer(body.data() + body_written, body.size() - body_written) };
    // async_write retries partial writes until every byte is out.
    auto [error, rest] = co_await asio::async_write(stream, buffers);
    if (error) co_return fail(Error::from_error_code("could not write secure frame", error));
    co_return Result<void> {};
}

async::Task<Result<bool>> read_secure_frame_into(TcpStream& stream, Bytes& body)
{
    std::array<std::uint8_t, secure_frame_header_length> header {};
    auto [header_error, header_read] = co_await asio::async_read(stream, asio::buffer(header));
    // A stream that ends anywhere inside the length ends cleanly: no frame had started to count.
    if (header_error == asio::error::eof) co_return false;
    if (header_error) co_return fail(Error::from_error_code("could not read secure frame", header_error));

    const std::uint32_t length = (std::uint32_t { header[0] } << 24) | (std::uint32_t { header[1] } << 16)
        | (std::uint32_t { header[2] } << 8) | std::uint32_t { header[3] };
    if (length > max_secure_frame_length)
        co_return fail(ErrorKind::InvalidInput, "invalid secure frame length");

    body.resize(length);
    if (length == 0) co_return true;
    // A body that has already arrived whole (a small frame usually comes with its length) is
    // taken at once: the read cannot block, and it saves a round through the scheduler.
    boost::system::error_code body_error;
    if (boost::system::error_code ignored; stream.available(ignored) >= length) {
        asio::read(stream, asio::buffer(body), body_error);
    } else {
        auto [error, body_read] = co_await asio::async_read(stream, asio::buffer(body));
        body_error = error;
    }
    if (body_error == asio::error::eof) {
        co_return fail(Error::wrap("could not read secure frame",
            Error::from_text(ErrorKind::ClosedByPeer, "unexpected end of stream")));
    }
    if (body_error) co_return fail(Error::from_error_code("could not read secure frame", body_error));
    co_return true;
}

std::span<std::uint8_t> FrameReadAhead::room(std::size_t frame_size)
{
    if (m_start == m_end) {
        m_start = 0;
        m_end = 0;
    }
    if (m_bytes.size() < frame_size)
        m_bytes.resize(frame_size <= small_capacity ? small_capacity : large_capacity);
    if (m_start > 0 && m_start + frame_size > m_bytes.size()) {
        // The start of a frame: moved to the front so the rest fits behind it.
        std::copy(m_bytes.begin() + m_start, m_bytes.begin() + m_end, m_bytes.begin());
        m_end -= m_start;
        m_start = 0;
    }
    return { m_bytes.data() + m_end, m_bytes.size() - m_end };
}

void FrameReadAhead::consume(std::size_t count)
{
    m_start += std::min(count, m_end - m_start);
}

namespace {

// One receive into `room`: what has arrived, waiting only when nothing has. A socket in
// non-blocking mode is asked at once, which spares a round through the scheduler.
async::Task<std::pair<boost::system::error_code, std::size_t>> receive_some(
    TcpStream& stream, std::span<std::uint8_t> room)
{
    if (stream.non_blocking()) {
        boost::system::error_code error;
        const std::size_t count = stream.read_some(asio::buffer(room.data(), room.size()), error);
        if (error != asio::error::would_block) co_return std::pair { error, count };
    }
    auto [error, count] = co_await stream.async_read_some(asio::buffer(room.data(), room.size()));
    co_return std::pair { error, count };
}

} // namespace

async::Task<Result<bool>> read_secure_frame_ahead(
    TcpStream& stream, FrameReadAhead& ahead, std::span<const std::uint8_t>& body)
{
    while (ahead.held().size() < secure_frame_header_length) {
        auto [error, count] = co_await receive_some(stream, ahead.room(secure_frame_header_length));
        // A stream that ends anywhere inside the length ends cleanly: no frame had started to count.
        if (error == asio::error::eof) co_return false;
        if (error) co_return fail(Error::from_error_code("could not read secure frame", error));
        ahead.filled(count);
    }
    const auto header = ahead.held();
    const std::uint32_t length = (std::uint32_t { header[0] } << 24) | (std::uint32_t { header[1] } << 16)
        | (std::uint32_t { header[2] } << 8) | std::uint32_t { header[3] };
    if (length > max_secure_frame_length)
        co_return fail(ErrorKind::InvalidInput, "invalid secure frame length");

    const std::size_t frame_size = secure_frame_header_length + length;
    while (ahead.held().size() < frame_size) {
        auto [error, count] = co_await receive_some(stream, ahead.room(frame_size));
        if (error == asio::error::eof) {
            co_return fail(Error::wrap("could not read secure frame",
                Error::from_text(ErrorKind::ClosedByPeer, "unexpected end of stream")));
        }
        if (error) co_return fail(Error::from_error_code("could not read secure frame", error));
        ahead.filled(count);
    }
    body = ahead.held().subspan(secure_frame_header_length, length);
    ahead.consume(frame_size);
    co_return true;
}

async::Task<Result<bool>> read_secure_frame_ahead(TcpStream& stream, FrameReadAhead& ahead, Bytes& body)
{
    std::span<const std::uint8_t> frame;
    VELMORA_CO_TRY_ASSIGN(const bool more, co_await read_secure_frame_ahead(stream, ahead, frame));
    body.assign(frame.begin(), frame.end());
    co_return more;
}

async::Task<Result<std::optional<Bytes>>> read_secure_frame(TcpStream& stream)
{
    Bytes body;
    auto read = co_await read_secure_frame_into(stream, body);
    if (!read) co_return fail(std::move(read.error()));
    if (!*read) co_return std::optional<Bytes> {};
    co_return std::optional<Bytes> { std::move(body) };
}

} // namespace velmora::secure
