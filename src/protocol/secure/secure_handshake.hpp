#pragma once
// Opening secure links: the IK handshake in both roles over TCP and over relay streams, the
// socket options of peer connections and the decoding of device public keys.
//
// Every routine owns its stream until it hands it over inside a SecureLink; any failure drops the
// stream, which closes the connection or ends the relay stream. No state about the peer survives
// a failed handshake, and nothing here retries.
//
// The coroutines take their arguments by value (the key is copied, and wiped with the copy), so a
// caller may start one and await it later; only the socket options service is referred to and
// must outlive the call.

#include "base/async/socket_options.hpp"
#include "base/error.hpp"
#include "protocol/secure/noise_crypto.hpp"
#include "protocol/secure/relay_stream.hpp"
#include "protocol/secure/secure_config.hpp"
#include "protocol/secure/secure_link.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::secure {

// What the LAN initiator uses of a nearby computer's record: its primary address, the port of
// its secure listener and its public key text. Never a candidate address. The LAN peer record
// belongs to the core, above this layer; the network fills this in from it.
struct LanDialTarget {
    boost::asio::ip::address address;
    std::uint16_t tcp_port = 0;
    std::string public_key;
};

// URL-safe base64 without padding. The length is not judged here; the handshake refuses a key
// that is not 32 bytes.
[[nodiscard]] Result<std::vector<std::uint8_t>> decode_device_public_key(std::string_view text);

// No-delay on (a failure fails), then keep-alive with the configured timing (a failure is only
// logged: the connection works without it).
[[nodiscard]] Result<void> configure_peer_socket(
    TcpStream& stream, const async::SocketOptions& socket_options, const SecureLinkConfig& config);

// Connects within `timeout`, sends message 1, then waits `timeout` again, measured from the
// write, for message 2.
[[nodiscard]] async::Task<Result<SecureLink>> connect_lan_initiator(LanDialTarget peer,
    PrivateKey local_private_key, std::chrono::milliseconds timeout,
    const async::SocketOptions& socket_options, SecureLinkConfig config);

// Serves the responder side of an accepted connection: message 1 must arrive within the
// responder timeout; the reply is written without a deadline. Any authenticated static key is
// accepted; judging it is the caller's business.
[[nodiscard]] async::Task<Result<SecureLink>> respond_lan_handshake(TcpStream stream,
    PrivateKey local_private_key, const async::SocketOptions& socket_options, SecureLinkConfig config);

// The initiator over a relay stream the caller opened, towards the member whose public key text
// is `remote_public_key`; it is decoded here, with the same texts as on TCP. The reply must come
// within the relay handshake timeout.
[[nodiscard]] async::Task<Result<SecureLink>> connect_relay_initiator(std::unique_ptr<RelayStream> stream,
    PrivateKey local_private_key, std::string remote_public_key, SecureLinkConfig config);

// The responder over a relay stream a peer opened. The caller then requires the key to be a
// trusted member's before it serves the link.
[[nodiscard]] async::Task<Result<SecureLink>> respond_relay_handshake(
    std::unique_ptr<RelayStream> stream, PrivateKey local_private_key, SecureLinkConfig config);

} // namespace velmora::secure
