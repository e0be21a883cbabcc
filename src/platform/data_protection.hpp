#pragma once
// The per-user data protection behind the state file's two secrets.

#include "base/error.hpp"
#include "model/state/data_protector.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace velmora::platform {

inline constexpr std::size_t wrapping_key_length = 32;

// Keeps secrets in their plain form. For a computer without a protection service: the secrets
// then rely on the state file being readable by this user only. It claims no protection.
std::unique_ptr<model::DataProtector> make_plain_data_protector();

// Seals secrets with ChaCha20-Poly1305 under a 32-byte wrapping key. A blob is a 4-byte form
// tag, a 12-byte random nonce, the ciphertext and the 16-byte tag: 32 bytes longer than its
// plain text, so never 32 bytes long for a non-empty secret.
std::unique_ptr<model::DataProtector> make_sealing_data_protector(
    std::span<const std::uint8_t, wrapping_key_length> wrapping_key);

struct SecretServiceConfig {
    // How long start-up waits for the session bus and the Secret Service to hand out (or take)
    // the wrapping key, an unlock prompt of a locked keyring included. Past it the calls are
    // cancelled and the Secret Service is declined: start-up must not hang on a keyring.
    std::chrono::milliseconds answer_timeout { std::chrono::seconds(30) };
};

// The Secret Service (through libsecret) holds this user's wrapping key, made on first use.
// Declines, with the reason, when no Secret Service is reachable, it does not answer in time,
// it refuses the key, or it keeps an existing key locked (a new key would make every state
// sealed under the old one unreadable).
Result<std::unique_ptr<model::DataProtector>> make_secret_service_data_protector(
    const SecretServiceConfig& config = {});

// The protector for this user, chosen once at start-up: the Secret Service when it is
// reachable, else the plain form with one warning that protection at rest is unavailable.
std::unique_ptr<model::DataProtector> make_user_data_protector(const SecretServiceConfig& config = {});

} // namespace velmora::platform
