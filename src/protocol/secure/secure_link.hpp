#pragma once
// An established, authenticated secure link and the chunked messages it carries.
//
// A message is cut into chunks of at most 60,000 data bytes; each chunk is a flag byte (1 on the
// last chunk, 0 before it) followed by its data, encrypted as one Noise transport message and
// sent as one frame of the link's FrameStream: length-prefixed on TCP, one relay data frame on a
// relay stream. The link never asks which transport it runs on.
//
// As with any Asio operation, bytes passed by span must stay alive until the operation is done.

#include "base/error.hpp"
#include "protocol/secure/frame_stream.hpp"
#include "protocol/secure/message_buffer.hpp"
#include "protocol/secure/noise_transport.hpp"
#include "protocol/secure/relay_stream.hpp"
#include "protocol/secure/secure_frame.hpp"
#include "protocol/secure/secure_limits.hpp"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velmora::secure {

enum class LastChunk : bool { No, Yes };

// What one read may take: a smaller size limit than the format's (for peers not yet trusted),
// and a flag raised once the first frame of a message has arrived, so a caller can bound the
// time a started message takes apart from the wait for one to start.
struct ReadLimits {
    std::size_t max_length = max_secure_message_length;
    std::atomic<bool>* started = nullptr;
    // When set, read_secure_message stores when the message's bytes were read and decrypted,
    // before decoding them (the stage trace's receipt).
    std::chrono::steady_clock::time_point* read_at = nullptr;
    // When set, called with `authentic_context` as soon as the message's first chunk decrypted:
    // only then has the sender shown it holds this link's keys (a replayed handshake does not).
    void (*on_authentic)(void* context) = nullptr;
    void* authentic_context = nullptr;
};

// Move-only with one owner; dropping it closes the link (a TCP link closes its socket, a relay
// link ends its stream).
class SecureLink {
public:
    SecureLink(std::unique_ptr<FrameStream> stream, NoiseTransport transport);
    SecureLink(TcpStream stream, NoiseTransport transport);
    SecureLink(std::unique_ptr<RelayStream> stream, NoiseTransport transport);
    SecureLink(SecureLink&&) noexcept = default;
    SecureLink& operator=(SecureLink&&) noexcept = default;
    SecureLink(const SecureLink&) = delete;
    SecureLink& operator=(const SecureLink&) = delete;
    ~SecureLink() = default;

    FrameStream& frame_stream() { return *m_stream; }
    // The transport beneath, for what only it offers (socket options, a relay stream's priority):
    // null when the link runs on another.
    TcpStream* tcp_stream();
    RelayStream* relay_stream();
    bool runs_over_relay() const;
    // The largest frame body the transport carries; chunks are cut to fit it.
    std::size_t max_frame_body() const;
    NoiseTransport& transport() { return m_transport; }
    const PublicKey& remote_static_key() const { return m_transport.remote_static_key(); }

    // A link is broken once an operation on it failed, was cancelled, timed out, was abandoned
    // part way or saw the end of the stream: the peer may be in the middle of a frame or a
    // message, so nothing may use the link again. Its owner drops it.
    bool is_broken() const { return m_broken || !m_stream; }
    void mark_broken() { m_broken = true; }

    // Ends the stream now, without waiting for the owner to drop the link.
    void close();

    // Moves the link's I/O onto `executor`'s loop between messages; false (the link unchanged
    // and usable) when its transport cannot move, broken when the move failed part way.
    bool move_to(const async::Executor& executor);

private:
    friend async::Task<Result<void>> send_secure_chunk(SecureLink&, std::span<const std::uint8_t>, LastChunk);
    friend async::Task<Result<bool>> read_secure_bytes_into(SecureLink&, MessageBuffer&, ReadLimits);

    std::unique_ptr<FrameStream> m_stream;
    NoiseTransport m_transport;
    bool m_broken = false;
    // Reused across chunks, so a large message allocates nothing per chunk.
    Bytes m_send_ciphertext;
    Bytes m_receive_scratch;
};

// Encrypts one chunk and sends it as one frame.
[[nodiscard]] async::Task<Result<void>> send_secure_chunk(
    SecureLink& link, std::span<const std::uint8_t> data, LastChunk last);

// Sends one encoded message (at most 64 MiB) as consecutive chunks. An oversized message is
// refused before anything is sent.
[[nodiscard]] async::Task<Result<void>> send_secure_bytes(
    SecureLink& link, std::span<const std::uint8_t> message);

// Reads one whole encoded message. Three outcomes: the message bytes; std::nullopt when the peer
// closed the link between two messages; or an error.
[[nodiscard]] async::Task<Result<std::optional<MessageBuffer>>> read_secure_bytes(SecureLink& link);
// The same within `limits`; a message above its limit fails as above the format's.
[[nodiscard]] async::Task<Result<std::optional<MessageBuffer>>> read_secure_bytes(
    SecureLink& link, ReadLimits limits);
// The same into `message`, emptied first and grown only past its block: a stream of large
// messages reuses one block. True with a whole message, false when the peer closed the link
// between two messages.
[[nodiscard]] async::Task<Result<bool>> read_secure_bytes_into(
    SecureLink& link, MessageBuffer& message, ReadLimits limits);

} // namespace velmora::secure
