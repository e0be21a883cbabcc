#include "protocol/secure/secure_handshake.hpp"

#include "base/async/timeout.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"
#include "protocol/secure/cancellation.hpp"
#include "protocol/secure/noise_handshake.hpp"
#include "protocol/secure/peer_address.hpp"

#include <boost/asio/as_tuple.hpp>

namespace velmora::secure {
namespace asio = boost::asio;

namespace {

// The texts a handshake failure carries; the relay has its own so that logs tell the paths apart.
struct HandshakeTexts {
    std::string_view timed_out;
    std::string_view peer_closed;
    std::string_view no_static_key;
};

constexpr HandshakeTexts tcp_texts {
    "secure handshake timed out",
    "peer closed during secure handshake",
    "secure handshake did not authenticate a static key",
};
constexpr HandshakeTexts relay_texts {
    "secure relay handshake timed out",
    "peer closed during secure relay handshake",
    "secure relay handshake did not authenticate a static key",
};

Error handshake_cancelled_error()
{
    return Error::from_text(ErrorKind::Cancelled, "secure handshake was cancelled");
}

// The one wait of a handshake that depends on the peer.
async::Task<Result<Bytes>> read_handshake_frame(
    FrameStream& stream, std::chrono::milliseconds limit, const HandshakeTexts& texts)
{
    Bytes frame;
    auto outcome = co_await async::with_timeout(stream.read_frame(frame), limit);
    if (!outcome) {
        co_return fail(Error::wrap(
            texts.timed_out, Error::format(ErrorKind::TimedOut, "deadline of {} ms elapsed", limit.count())));
    }
    VELMORA_CO_TRY_ASSIGN(const bool have_frame, std::move(*outcome));
    if (!have_frame) co_return fail(ErrorKind::ClosedByPeer, texts.peer_closed);
    co_return frame;
}

// -> e, es, s, ss then <- e, ee, se, from the initiator's side.
async::Task<Result<NoiseTransport>> run_initiator(FrameStream& stream, const PrivateKey& local_private_key,
    const PublicKey& remote_static, std::chrono::milliseconds limit, const HandshakeTexts& texts)
{
    auto handshake = NoiseHandshake::make_initiator(local_private_key, remote_static);
    if (!handshake) co_return fail(std::move(handshake.error()));
    auto first = handshake->write_message();
    if (!first) co_return fail(std::move(first.error()));
    if (auto sent = co_await stream.write_frame(*first); !sent) co_return fail(std::move(sent.error()));

    VELMORA_SECURE_RETURN_IF_CANCELLED(handshake_cancelled_error());
    // The reply's deadline starts now, after message 1 went out, not at the connect.
    auto second = co_await read_handshake_frame(stream, limit, texts);
    if (!second) co_return fail(std::move(second.error()));
    // The payload of message 2 carries nothing on our links.
    if (auto read = handshake->read_message(*second); !read) co_return fail(std::move(read.error()));
    co_return std::move(*handshake).into_transport();
}

// The responder's side: message 1 within `limit`, then the reply without a deadline.
async::Task<Result<NoiseTransport>> run_responder(FrameStream& stream, const PrivateKey& local_private_key,
    std::chrono::milliseconds limit, const HandshakeTexts& texts)
{
    auto handshake = NoiseHandshake::make_responder(local_private_key);
    if (!handshake) co_return fail(std::move(handshake.error()));
    auto first = co_await read_handshake_frame(stream, limit, texts);
    if (!first) co_return fail(std::move(first.error()));
    if (auto read = handshake->read_message(*first); !read) co_return fail(std::move(read.error()));
    if (!handshake->remote_static_key()) co_return fail(ErrorKind::InvalidInput, texts.no_static_key);

    auto second = handshake->write_message();
    if (!second) co_return fail(std::move(second.error()));
    VELMORA_SECURE_RETURN_IF_CANCELLED(handshake_cancelled_error());
    if (auto sent = co_await stream.write_frame(*second); !sent) co_return fail(std::move(sent.error()));
    co_return std::move(*handshake).into_transport();
}

// Either role on any frame stream; the link owns the stream once the handshake is done.
async::Task<Result<SecureLink>> initiate_on(std::unique_ptr<FrameStream> stream,
    const PrivateKey& local_private_key, const PublicKey& remote_static, std::chrono::milliseconds limit,
    const HandshakeTexts& texts)
{
    VELMORA_CO_TRY_ASSIGN(
        auto transport, co_await run_initiator(*stream, local_private_key, remote_static, limit, texts));
    co_return SecureLink(std::move(stream), std::move(transport));
}

async::Task<Result<SecureLink>> respond_on(std::unique_ptr<FrameStream> stream,
    const PrivateKey& local_private_key, std::chrono::milliseconds limit, const HandshakeTexts& texts)
{
    VELMORA_CO_TRY_ASSIGN(auto transport, co_await run_responder(*stream, local_private_key, limit, texts));
    co_return SecureLink(std::move(stream), std::move(transport));
}

// The peer's key text as the key the initiator expects: "invalid device public key" when it is
// not base64url, and a length error when it is not an X25519 key.
Result<PublicKey> remote_static_from_text(std::string_view text)
{
    auto key_bytes = decode_device_public_key(text);
    if (!key_bytes) return fail(std::move(key_bytes.error()));
    return public_key_from_bytes(*key_bytes);
}

} // namespace

Result<std::vector<std::uint8_t>> decode_device_public_key(std::string_view text)
{
    auto decoded = base64url_decode(text);
    if (!decoded)
        return fail(Error::wrap(
            "invalid device public key", std::move(decoded.error()).with_kind(ErrorKind::InvalidInput)));
    return decoded;
}

Result<void> configure_peer_socket(
    TcpStream& stream, const async::SocketOptions& socket_options, const SecureLinkConfig& config)
{
    boost::system::error_code error;
    stream.set_option(asio::ip::tcp::no_delay(true), error);
    if (error) return fail(Error::from_error_code("could not enable TCP no-delay", error));
#if !defined(_WIN32)
    // A frame is written, and what has arrived read, at once on the calling loop; only a full
    // buffer or an empty one waits for the reactor (and a round through the scheduler). Not on
    // Windows: there a stalled send to a peer that reads nothing never let its loop go idle
    // (under wine), and the completion port needs no round through a reactor anyway.
    stream.non_blocking(true, error);
    if (error) return fail(Error::from_error_code("could not make the socket non-blocking", error));
#endif
    if (auto kept = socket_options.enable_keep_alive(stream, config.keep_alive); !kept) {
        VELMORA_DEBUG(log_targets::protocol, "could not enable TCP keepalive: {}", kept.error());
    }
    return {};
}

async::Task<Result<SecureLink>> connect_lan_initiator(LanDialTarget peer, PrivateKey local_private_key,
    std::chrono::milliseconds timeout, const async::SocketOptions& socket_options, SecureLinkConfig config)
{
    const asio::ip::tcp::endpoint endpoint(peer.address, peer.tcp_port);
    const std::string address_text = socket_address_text(endpoint);

    TcpStream stream(co_await asio::this_coro::executor);
    auto connected = co_await async::with_timeout(stream.async_connect(endpoint), timeout);
    if (!connected) co_return fail_format(ErrorKind::TimedOut, "connection to {} timed out", address_text);
    if (auto [error] = *connected; error) {
        co_return fail(Error::from_error_code(fmt::format("could not connect to {}", address_text), error));
    }
    if (auto configured = configure_peer_socket(stream, socket_options, config); !configured) {
        co_return fail(std::move(configured.error()));
    }

    auto remote_static = remote_static_from_text(peer.public_key);
    if (!remote_static) co_return fail(std::move(remote_static.error()));

    VELMORA_SECURE_RETURN_IF_CANCELLED(handshake_cancelled_error());
    co_return co_await initiate_on(
        make_tcp_frame_stream(std::move(stream)), local_private_key, *remote_static, timeout, tcp_texts);
}

async::Task<Result<SecureLink>> respond_lan_handshake(TcpStream stream, PrivateKey local_private_key,
    const async::SocketOptions& socket_options, SecureLinkConfig config)
{
    if (auto configured = configure_peer_socket(stream, socket_options, config); !configured) {
        co_return fail(std::move(configured.error()));
    }
    co_return co_await respond_on(
        make_tcp_frame_stream(std::move(stream)), local_private_key, config.responder_timeout, tcp_texts);
}

async::Task<Result<SecureLink>> connect_relay_initiator(std::unique_ptr<RelayStream> stream,
    PrivateKey local_private_key, std::string remote_public_key, SecureLinkConfig config)
{
    auto remote_static = remote_static_from_text(remote_public_key);
    if (!remote_static) co_return fail(std::move(remote_static.error()));
    co_return co_await initiate_on(make_relay_frame_stream(std::move(stream)), local_private_key,
        *remote_static, config.relay_handshake_timeout, relay_texts);
}

async::Task<Result<SecureLink>> respond_relay_handshake(
    std::unique_ptr<RelayStream> stream, PrivateKey local_private_key, SecureLinkConfig config)
{
    co_return co_await respond_on(
        make_relay_frame_stream(std::move(stream)), local_private_key, config.responder_timeout, relay_texts);
}

} // namespace velmora::secure
