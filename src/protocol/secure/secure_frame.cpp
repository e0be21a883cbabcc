#include "protocol/secure/secure_frame.hpp"

#include "protocol/secure/secure_limits.hpp"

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
    const std::array<asio::const_buffer, 2> buffers { asio::buffer(header),
        asio::buffer(body.data(), body.size()) };
    // async_write retries partial writes until every byte is out.
    auto [error, written] = co_await asio::async_write(stream, buffers);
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

async::Task<Result<std::optional<Bytes>>> read_secure_frame(TcpStream& stream)
{
    Bytes body;
    auto read = co_await read_secure_frame_into(stream, body);
    if (!read) co_return fail(std::move(read.error()));
    if (!*read) co_return std::optional<Bytes> {};
    co_return std::optional<Bytes> { std::move(body) };
}

} // namespace velmora::secure
