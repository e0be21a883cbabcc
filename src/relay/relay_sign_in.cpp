#include "relay/relay_sign_in.hpp"

#include "base/async/timeout.hpp"
#include "base/base64.hpp"

#include <fmt/format.h>

namespace velmora::relay {
namespace {

using async::Task;
using Outcome = std::variant<Authenticated, RelayEndReason>;

RelayEndReason transport_end(std::string text)
{
    return RelayEndReason { std::move(text), RelayEndKind::Transport, 0, std::nullopt };
}

std::span<const std::uint8_t> bytes_of(const std::string& data)
{
    return { reinterpret_cast<const std::uint8_t*>(data.data()), data.size() };
}

Task<RelayRead> read_one(RelaySocket& socket)
{
    co_return co_await socket.read();
}

Task<std::optional<std::string>> write_one(RelaySocket& socket, std::span<const std::uint8_t> message)
{
    co_return co_await socket.write(false, message);
}

} // namespace

Task<std::variant<RelayMessage, RelayEndReason>> receive_sign_in_step(
    RelaySocket& socket, std::chrono::nanoseconds step_timeout, std::string_view step_label)
{
    // Ping and Pong are answered and skipped inside the WebSocket layer, so one read is one
    // Text or Binary message, and the deadline covers whatever came before it.
    auto read = co_await async::with_timeout(
        read_one(socket), std::chrono::duration_cast<async::Duration>(step_timeout));
    if (!read) co_return transport_end(fmt::format("encrypted relay {} timed out", step_label));
    switch (read->end) {
    case ReadEnd::Message:
        co_return std::move(read->message);
    case ReadEnd::Closed:
        co_return RelayEndReason { "The Internet relay closed the connection during sign-in",
            RelayEndKind::Closed, read->close_code, std::nullopt };
    case ReadEnd::StreamEnded:
        co_return transport_end("encrypted relay closed the connection during sign-in");
    case ReadEnd::Failed:
        break;
    }
    co_return transport_end(
        fmt::format("encrypted relay connection failed during sign-in: {}", read->error_text));
}

Task<std::optional<RelayEndReason>> send_with_deadline(
    RelaySocket& socket, std::span<const std::uint8_t> message, std::chrono::nanoseconds step_timeout)
{
    auto written = co_await async::with_timeout(
        write_one(socket, message), std::chrono::duration_cast<async::Duration>(step_timeout));
    if (!written) co_return transport_end("encrypted relay write timed out");
    if (*written) co_return transport_end(fmt::format("encrypted relay write failed: {}", **written));
    co_return std::nullopt;
}

Task<Outcome> sign_in_to_relay(RelaySocket& socket, SignInInputs inputs)
{
    auto first = co_await receive_sign_in_step(socket, inputs.step_timeout, "challenge");
    if (auto* end = std::get_if<RelayEndReason>(&first)) co_return std::move(*end);
    auto& challenge_message = std::get<RelayMessage>(first);
    if (!challenge_message.text) co_return transport_end("encrypted relay sent an invalid challenge");
    auto challenge = read_challenge(challenge_message.data);
    if (!challenge) {
        co_return transport_end(
            fmt::format("encrypted relay challenge is invalid: {}", challenge.error().chain_text()));
    }
    auto relay_key = check_relay_challenge(*challenge, inputs.endpoint_host);
    if (!relay_key) co_return transport_end(relay_key.error().message());
    auto binding
        = build_challenge_binding(challenge->challenge_id, challenge->challenge_b64, inputs.identity.id);
    if (!binding) co_return transport_end(binding.error().message());
    auto handshake = start_relay_noise(challenge->auth_context, inputs.static_key, *relay_key);
    if (!handshake) co_return transport_end(handshake.error().message());
    auto message1 = handshake->write_message(*binding);
    if (!message1) co_return transport_end(message1.error().message());
    if (auto end = co_await send_with_deadline(socket, *message1, inputs.step_timeout))
        co_return std::move(*end);

    auto second = co_await receive_sign_in_step(socket, inputs.step_timeout, "Noise response");
    if (auto* end = std::get_if<RelayEndReason>(&second)) co_return std::move(*end);
    auto& response = std::get<RelayMessage>(second);
    if (response.text) co_return transport_end("encrypted relay sent an invalid Noise response");
    if (response.data.size() > noise_buffer_size) {
        co_return transport_end("encrypted relay Noise response failed: noise message is too long");
    }
    auto payload = handshake->read_message(bytes_of(response.data));
    if (!payload) {
        co_return transport_end(
            fmt::format("encrypted relay Noise response failed: {}", payload.error().message()));
    }
    auto device_public = base64url_decode(inputs.identity.publicKey);
    if (!device_public) co_return transport_end("invalid device public key");
    auto finished = finish_relay_noise(std::move(*handshake), inputs.credentials, *device_public);
    if (!finished) co_return transport_end(finished.error().message());
    if (auto end = co_await send_with_deadline(socket, finished->encrypted_proof, inputs.step_timeout)) {
        co_return std::move(*end);
    }

    auto third = co_await receive_sign_in_step(socket, inputs.step_timeout, "authentication");
    if (auto* end = std::get_if<RelayEndReason>(&third)) co_return std::move(*end);
    auto& reply = std::get<RelayMessage>(third);
    if (!reply.text) co_return transport_end("encrypted relay sent an invalid authentication reply");
    auto authenticated = read_authenticated(reply.data);
    if (!authenticated) {
        co_return transport_end(fmt::format(
            "encrypted relay authentication reply is invalid: {}", authenticated.error().chain_text()));
    }
    auto checked
        = check_relay_authenticated(*authenticated, inputs.identity.id, inputs.credentials.group_id_text());
    if (!checked) co_return transport_end(checked.error().message());
    co_return std::move(*authenticated);
}

} // namespace velmora::relay
