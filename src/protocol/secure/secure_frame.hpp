#pragma once
// Secure frames on a TCP stream: a 4-byte big-endian length, then that many bytes of body (one
// Noise message). Relay streams keep frame boundaries themselves and carry no length.

#include "base/async/checked_io.hpp"
#include "base/error.hpp"
#include "protocol/secure/secure_limits.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::secure {

// A peer connection: the program's checked socket type.
using TcpStream = async::TcpSocket;
using Bytes = std::vector<std::uint8_t>;

// Writes the length and the body in one gathered write; nothing is held back. On a socket in
// non-blocking mode what the socket takes at once is written without a round through the
// scheduler; only the rest waits.
[[nodiscard]] async::Task<Result<void>> write_secure_frame(
    TcpStream& stream, std::span<const std::uint8_t> body);

// The body; std::nullopt when the stream ended before a complete length (a clean end between
// frames); an error for a length above the frame limit, a stream that ends inside a body, or any
// other read failure.
[[nodiscard]] async::Task<Result<std::optional<Bytes>>> read_secure_frame(TcpStream& stream);

// The same, reading into a buffer the caller keeps across frames. Returns false at the end.
[[nodiscard]] async::Task<Result<bool>> read_secure_frame_into(TcpStream& stream, Bytes& body);

// Bytes read from a stream beyond the frames handed out so far. One read takes whatever has
// arrived (up to the room left), so a small frame costs one receive instead of one for its length
// and one for its body, and a run of large frames that has arrived costs one receive for several.
class FrameReadAhead {
public:
    // Enough for small frames; a stream that carries a larger frame holds several of the
    // largest from then on.
    static constexpr std::size_t small_capacity = 4096;
    static constexpr std::size_t large_capacity = 4 * (max_secure_frame_length + secure_frame_header_length);

    std::span<const std::uint8_t> held() const { return { m_bytes.data() + m_start, m_end - m_start }; }
    // Free room behind the held bytes, with space for `frame_size` bytes from the start of them.
    std::span<std::uint8_t> room(std::size_t frame_size);
    void filled(std::size_t count) { m_end += count; }
    // The bytes stay where they are until the next call of room().
    void consume(std::size_t count);

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

// read_secure_frame_into through `ahead`, which must be the only reader of `stream`: bytes it
// took past one frame are the start of the next.
[[nodiscard]] async::Task<Result<bool>> read_secure_frame_ahead(
    TcpStream& stream, FrameReadAhead& ahead, Bytes& body);
// The same without a copy: `body` views the frame inside `ahead` until its next read.
[[nodiscard]] async::Task<Result<bool>> read_secure_frame_ahead(
    TcpStream& stream, FrameReadAhead& ahead, std::span<const std::uint8_t>& body);

} // namespace velmora::secure
