#pragma once
// One ordered stream of frames, each carrying one Noise message: all that a secure link and its
// handshake need of a transport. TCP marks frames with a length (secure_frame.hpp); a relay
// stream keeps frame boundaries itself (relay_stream.hpp).
//
// A new transport implements FrameStream and hands it to SecureLink or to the handshake
// routines; nothing above it branches on the transport:
//
//   auto stream = make_tcp_frame_stream(std::move(socket));
//   VELMORA_CO_TRY(co_await stream->write_frame(body));
//   Bytes frame;
//   VELMORA_CO_TRY_ASSIGN(bool more, co_await stream->read_frame(frame));

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "protocol/secure/relay_stream.hpp"
#include "protocol/secure/secure_frame.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velmora::secure {

class FrameStream {
public:
    // Dropping a stream ends it (closes the socket, ends the relay stream).
    virtual ~FrameStream() = default;

    // Sends `body` as one frame; the bytes must stay alive until it is done.
    [[nodiscard]] virtual async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) = 0;
    // The next frame into `body`, which the caller keeps across frames; false when the stream
    // ended cleanly between frames.
    [[nodiscard]] virtual async::Task<Result<bool>> read_frame(Bytes& body) = 0;
    // The same, viewed in memory of the stream's own until its next operation: a transport that
    // buffers what it receives hands frames out without copying them.
    [[nodiscard]] virtual async::Task<Result<bool>> read_frame_view(std::span<const std::uint8_t>& body);
    // Ends the stream now; later operations fail or see the end.
    virtual void close() = 0;
    // The largest frame body the transport carries in one piece.
    virtual std::size_t max_frame_body() const { return SIZE_MAX; }
    // Moves the stream's I/O onto `executor`'s loop, between operations (none may be pending);
    // false when this transport stays where it is.
    virtual bool move_to(const async::Executor&) { return false; }

private:
    Bytes m_viewed_frame;
};

// Length-prefixed frames on a TCP connection.
class TcpFrameStream final : public FrameStream {
public:
    explicit TcpFrameStream(TcpStream socket);
    async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) override;
    async::Task<Result<bool>> read_frame(Bytes& body) override;
    async::Task<Result<bool>> read_frame_view(std::span<const std::uint8_t>& body) override;
    void close() override;
    bool move_to(const async::Executor& executor) override;
    TcpStream& socket() { return m_socket; }

private:
    TcpStream m_socket;
    FrameReadAhead m_ahead;
};

// Frames as the data frames of one relay stream.
class RelayFrameStream final : public FrameStream {
public:
    explicit RelayFrameStream(std::unique_ptr<RelayStream> stream)
        : m_stream(std::move(stream))
    {
    }
    async::Task<Result<void>> write_frame(std::span<const std::uint8_t> body) override;
    async::Task<Result<bool>> read_frame(Bytes& body) override;
    void close() override;
    std::size_t max_frame_body() const override { return m_stream->max_frame_body(); }
    RelayStream& stream() { return *m_stream; }

private:
    std::unique_ptr<RelayStream> m_stream;
};

inline std::unique_ptr<FrameStream> make_tcp_frame_stream(TcpStream socket)
{
    return std::make_unique<TcpFrameStream>(std::move(socket));
}

inline std::unique_ptr<FrameStream> make_relay_frame_stream(std::unique_ptr<RelayStream> stream)
{
    return std::make_unique<RelayFrameStream>(std::move(stream));
}

} // namespace velmora::secure
