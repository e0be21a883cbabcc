#pragma once
// The WebSocket to the relay: TCP, TLS for wss (verified against the system's roots, the host
// name or IP address checked), and the upgrade with the relay's subprotocol. The connect ends
// either with an open socket or with the reason the attempt ended.

#include "base/async/task.hpp"
#include "relay/relay_backoff.hpp"
#include "relay/relay_url.hpp"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::relay {

// Where the upgrade goes, taken apart from a validated URL.
struct RelayTarget {
    bool tls = true;
    std::string host; // as in the URL (IPv6 in brackets)
    std::string connect_host; // brackets removed, for name lookup and certificate checks
    std::uint16_t port = 443;
    std::string host_header; // host, with the port when it is not the scheme's default
    std::string path; // path and query, at least "/"
    bool host_is_ip = false;
};
RelayTarget relay_target(const ValidatedRelayUrl& url);

// The Retry-After of a refusal in whole seconds; absent when missing or unreadable.
std::optional<std::uint64_t> read_retry_after(std::optional<std::string_view> header);
// The relay's subprotocol answer must be our subprotocol byte for byte, in visible ASCII.
bool subprotocol_accepted(std::optional<std::string_view> header);
// "encrypted relay refused the connection with 503 Service Unavailable".
RelayEndReason refusal_reason(unsigned status, std::optional<std::string_view> retry_after);
RelayEndReason protocol_refusal();

struct RelayMessage {
    bool text = false;
    std::string data;
};

enum class ReadEnd : std::uint8_t { Message, Closed, StreamEnded, Failed };
struct RelayRead {
    ReadEnd end = ReadEnd::Message;
    RelayMessage message;
    std::uint16_t close_code = 0; // Closed: 1005 when the close carried none
    std::string error_text; // Failed
};

inline constexpr std::string_view write_queue_full_text = "encrypted relay write queue is full";

class RelaySocket {
public:
    virtual ~RelaySocket() = default;
    // One whole Text or Binary message; control frames are answered and skipped by the layer.
    virtual async::Task<RelayRead> read() = 0;
    // The error's text on failure. Writes may overlap: they go out one at a time, in order,
    // and one that would leave more than pending_write_max_bytes waiting fails at once.
    virtual async::Task<std::optional<std::string>> write(bool text, std::span<const std::uint8_t> bytes) = 0;
    virtual async::Task<void> close(std::uint16_t code) = 0;
    virtual std::optional<boost::asio::ip::address> local_address() const = 0;
};

struct RelayConnect {
    std::unique_ptr<RelaySocket> socket; // set on success
    std::optional<RelayEndReason> end; // set on failure
};

// Installs the TLS library's defaults once per process.
void install_tls_crypto_provider();

// Resolve, TCP with no-delay, TLS for wss, upgrade and the subprotocol check, bounded as a whole.
async::Task<RelayConnect> connect_relay(const ValidatedRelayUrl& url, std::chrono::nanoseconds limit);

} // namespace velmora::relay
