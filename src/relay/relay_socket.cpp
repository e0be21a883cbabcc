#include "relay/relay_socket.hpp"

#include "base/async/async_mutex.hpp"
#include "base/async/checked_io.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "platform/trusted_roots.hpp"
#include "relay/relay_constants.hpp"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <fmt/format.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace velmora::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using async::Task;
constexpr auto token = async::checked_tuple_awaitable;

constexpr std::size_t read_buffer_size = 131072;
constexpr std::size_t write_buffer_size = 16384;

std::string reachability_text(std::string_view error)
{
    return fmt::format("could not reach the Internet relay: {}", error);
}

RelayEndReason socket_transport_end(std::string text)
{
    return RelayEndReason { std::move(text), RelayEndKind::Transport, 0, std::nullopt };
}

template <typename Stream> class BeastRelaySocket final : public RelaySocket {
public:
    explicit BeastRelaySocket(std::unique_ptr<websocket::stream<Stream>> ws)
        : m_ws(std::move(ws))
    {
    }

    Task<RelayRead> read() override
    {
        beast::flat_buffer buffer;
        auto [error, size] = co_await m_ws->async_read(buffer, token);
        RelayRead result;
        if (error == websocket::error::closed) {
            result.end = ReadEnd::Closed;
            auto code = m_ws->reason().code;
            result.close_code = code == websocket::close_code::none ? close_no_status : code;
        } else if (error == asio::error::eof || error == beast::error::timeout) {
            result.end = error == asio::error::eof ? ReadEnd::StreamEnded : ReadEnd::Failed;
            result.error_text = error.message();
        } else if (error) {
            result.end = ReadEnd::Failed;
            result.error_text = error.message();
        } else {
            result.message.text = m_ws->got_text();
            result.message.data = beast::buffers_to_string(buffer.data());
        }
        co_return result;
    }

    Task<std::optional<std::string>> write(bool text, std::span<const std::uint8_t> bytes) override
    {
        // A relay that stops reading must not let queued writes grow without end.
        if (m_pending + bytes.size() > pending_write_max_bytes) co_return std::string(write_queue_full_text);
        m_pending += bytes.size();
        PendingRelease release { m_pending, bytes.size() };
        auto turn = co_await m_write_lock.lock();
        m_ws->text(text);
        auto [error, size] = co_await m_ws->async_write(asio::buffer(bytes.data(), bytes.size()), token);
        if (error) co_return error.message();
        co_return std::nullopt;
    }

    Task<void> close(std::uint16_t code) override
    {
        auto turn = co_await m_write_lock.lock();
        auto [error] = co_await m_ws->async_close(websocket::close_reason(code), token);
        (void)error;
    }

    std::optional<asio::ip::address> local_address() const override
    {
        boost::system::error_code error;
        auto endpoint = beast::get_lowest_layer(*m_ws).socket().local_endpoint(error);
        if (error) return std::nullopt;
        return endpoint.address();
    }

private:
    struct PendingRelease {
        std::atomic<std::size_t>& pending;
        std::size_t size;
        ~PendingRelease() { pending -= size; }
    };

    std::unique_ptr<websocket::stream<Stream>> m_ws;
    // Writes and the close take turns: the WebSocket allows one of them at a time.
    async::AsyncMutex m_write_lock;
    std::atomic<std::size_t> m_pending { 0 };
};

template <typename Stream> void apply_settings(websocket::stream<Stream>& ws)
{
    ws.read_message_max(message_max_bytes);
    ws.write_buffer_bytes(write_buffer_size);
    ws.auto_fragment(false);
    ws.set_option(
        websocket::stream_base::timeout { std::chrono::seconds(10), websocket::stream_base::none(), false });
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(http::field::sec_websocket_protocol, subprotocol);
    }));
}

// The upgrade of an open stream; its outcome as a socket or an end reason.
template <typename Stream>
Task<RelayConnect> upgrade(std::unique_ptr<websocket::stream<Stream>> ws, const RelayTarget& target)
{
    apply_settings(*ws);
    websocket::response_type response;
    auto [error] = co_await ws->async_handshake(response, target.host_header, target.path, token);
    if (error) {
        if (response.result_int() != 0 && response.result_int() != 101) {
            auto retry = response.find(http::field::retry_after);
            std::optional<std::string_view> header;
            if (retry != response.end())
                header = std::string_view(retry->value().data(), retry->value().size());
            co_return RelayConnect { nullptr, refusal_reason(response.result_int(), header) };
        }
        // A 101 that fails the WebSocket checks (accept key, Upgrade, Connection) is a malformed
        // answer, not a verdict on our version: the subprotocol is judged only after success.
        co_return RelayConnect { nullptr, socket_transport_end(reachability_text(error.message())) };
    }
    auto answer = response.find(http::field::sec_websocket_protocol);
    std::optional<std::string_view> header;
    if (answer != response.end()) header = std::string_view(answer->value().data(), answer->value().size());
    if (!subprotocol_accepted(header)) co_return RelayConnect { nullptr, protocol_refusal() };
    co_return RelayConnect { std::make_unique<BeastRelaySocket<Stream>>(std::move(ws)), std::nullopt };
}

Task<std::optional<tcp::socket>> open_tcp(const RelayTarget& target, std::string& error_text)
{
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints]
        = co_await resolver.async_resolve(target.connect_host, std::to_string(target.port), token);
    if (resolve_error) {
        error_text = resolve_error.message();
        co_return std::nullopt;
    }
    tcp::socket socket(executor);
    auto [connect_error, endpoint] = co_await asio::async_connect(socket, endpoints, token);
    if (connect_error) {
        error_text = connect_error.message();
        co_return std::nullopt;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    co_return std::move(socket);
}

asio::ssl::context& tls_context()
{
    static asio::ssl::context context = [] {
        asio::ssl::context made(asio::ssl::context::tls_client);
        made.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3
            | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        boost::system::error_code ignored;
        // The system's roots; OpenSSL's standard certificate-file variables are honoured.
        made.set_default_verify_paths(ignored);
        // Where the system keeps its roots elsewhere (Windows' certificate store), read once.
        if (auto added = platform::add_system_trusted_roots(*SSL_CTX_get_cert_store(made.native_handle())))
            VELMORA_DEBUG(log_targets::relay, "{} trusted roots read from the system's store", *added);
        else
            VELMORA_WARN(
                log_targets::relay, "the system's trusted roots could not be read: {}", added.error());
        made.set_verify_mode(asio::ssl::verify_peer);
        return made;
    }();
    return context;
}

// Why the certificate check failed, when it did.
std::string tls_failure_text(SSL* ssl, const boost::system::error_code& error)
{
    long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK)
        return fmt::format("{}: {}", error.message(), X509_verify_cert_error_string(verdict));
    return error.message();
}

Task<RelayConnect> connect_unbounded(RelayTarget target)
{
    std::string error_text;
    auto socket = co_await open_tcp(target, error_text);
    if (!socket) co_return RelayConnect { nullptr, socket_transport_end(reachability_text(error_text)) };
    if (!target.tls) {
        auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(std::move(*socket));
        co_return co_await upgrade(std::move(ws), target);
    }
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    auto ws = std::make_unique<websocket::stream<TlsStream>>(
        beast::tcp_stream(std::move(*socket)), tls_context());
    SSL* ssl = ws->next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    bool checked = target.host_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, target.connect_host.c_str()) == 1
                                     : SSL_set1_host(ssl, target.connect_host.c_str()) == 1
            && SSL_set_tlsext_host_name(ssl, target.connect_host.c_str()) == 1;
    if (!checked)
        co_return RelayConnect { nullptr,
            socket_transport_end(reachability_text("invalid TLS server name")) };
    auto [error] = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client, token);
    if (error)
        co_return RelayConnect { nullptr,
            socket_transport_end(reachability_text(tls_failure_text(ssl, error))) };
    co_return co_await upgrade(std::move(ws), target);
}

bool visible_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
    return true;
}

} // namespace

RelayTarget relay_target(const ValidatedRelayUrl& url)
{
    RelayTarget target;
    std::string_view text = url.url;
    auto scheme_end = text.find("://");
    target.tls = text.substr(0, scheme_end) == "wss";
    target.port = target.tls ? 443 : 80;
    target.host = url.host;
    std::string_view rest = text.substr(scheme_end + 3 + url.host.size());
    target.host_header = url.host;
    if (!rest.empty() && rest.front() == ':') {
        auto digits_end = rest.find_first_of("/?", 1);
        auto digits = rest.substr(1, digits_end == std::string_view::npos ? rest.size() - 1 : digits_end - 1);
        std::from_chars(digits.data(), digits.data() + digits.size(), target.port);
        target.host_header += ':';
        target.host_header += digits;
        rest = digits_end == std::string_view::npos ? std::string_view {} : rest.substr(digits_end);
    }
    target.path = rest.empty() ? "/" : std::string(rest);
    if (target.path.front() == '?') target.path.insert(target.path.begin(), '/');
    std::string_view host = url.host;
    if (host.size() >= 2 && host.front() == '[') {
        target.connect_host = std::string(host.substr(1, host.size() - 2));
        target.host_is_ip = true;
    } else {
        target.connect_host = std::string(host);
        boost::system::error_code error;
        asio::ip::make_address_v4(target.connect_host, error);
        target.host_is_ip = !error;
    }
    return target;
}

std::optional<std::uint64_t> read_retry_after(std::optional<std::string_view> header)
{
    if (!header) return std::nullopt;
    std::string_view value = *header;
    for (unsigned char c : value)
        if (!(c == '\t' || c == ' ' || (c > 0x20 && c <= 0x7e))) return std::nullopt;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    for (char c : value)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc {} || end != value.data() + value.size()) return std::nullopt;
    return seconds;
}

bool subprotocol_accepted(std::optional<std::string_view> header)
{
    return header && visible_ascii(*header) && *header == subprotocol;
}

RelayEndReason refusal_reason(unsigned status, std::optional<std::string_view> retry_after)
{
    auto phrase = http::obsolete_reason(static_cast<http::status>(status));
    RelayEndReason reason;
    reason.kind = RelayEndKind::Refused;
    reason.code = static_cast<std::uint16_t>(status);
    reason.text = fmt::format("encrypted relay refused the connection with {} {}", status,
        phrase.empty() || phrase == "<unknown-status>" ? std::string_view("<unknown status code>")
                                                       : std::string_view(phrase.data(), phrase.size()));
    if (auto seconds = read_retry_after(retry_after)) reason.duration = retry_after_duration(*seconds);
    return reason;
}

RelayEndReason protocol_refusal()
{
    return RelayEndReason { "encrypted relay did not select the required protocol version",
        RelayEndKind::Refused, 426, std::nullopt };
}

void install_tls_crypto_provider()
{
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_ssl(0, nullptr); });
}

async::Task<RelayConnect> connect_relay(const ValidatedRelayUrl& url, std::chrono::nanoseconds limit)
{
    auto outcome = co_await async::with_timeout(
        connect_unbounded(relay_target(url)), std::chrono::duration_cast<async::Duration>(limit));
    if (!outcome)
        co_return RelayConnect { nullptr, socket_transport_end("encrypted relay connection timed out") };
    co_return std::move(*outcome);
}

} // namespace velmora::relay
