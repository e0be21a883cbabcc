#pragma once
// The sign-in on a freshly upgraded relay WebSocket: challenge, Noise message 1 with the binding,
// the relay's response, the encrypted membership proof, and the relay's Authenticated reply.

#include "base/async/task.hpp"
#include "model/device_key.hpp"
#include "model/group_records.hpp"
#include "relay/relay_backoff.hpp"
#include "relay/relay_socket.hpp"
#include "relay/sign_in_crypto.hpp"
#include "relay/sign_in_messages.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <variant>

namespace velmora::relay {

// The next Text or Binary message, or why the attempt ends. The deadline is fixed when the
// step begins.
async::Task<std::variant<RelayMessage, RelayEndReason>> receive_sign_in_step(
    RelaySocket& socket, std::chrono::nanoseconds step_timeout, std::string_view step_label);

async::Task<std::optional<RelayEndReason>> send_with_deadline(
    RelaySocket& socket, std::span<const std::uint8_t> message, std::chrono::nanoseconds step_timeout);

struct SignInInputs {
    std::string_view endpoint_host;
    const model::DeviceIdentity& identity;
    const model::X25519PrivateKey& static_key;
    const RelayGroupCredentials& credentials;
    std::chrono::nanoseconds step_timeout;
};

async::Task<std::variant<Authenticated, RelayEndReason>> sign_in_to_relay(
    RelaySocket& socket, SignInInputs inputs);

} // namespace velmora::relay
