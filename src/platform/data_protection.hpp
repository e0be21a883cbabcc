#pragma once
// The per-user data protection behind the state file's two secrets.

#include "base/clock.hpp"
#include "base/error.hpp"
#include "model/state/data_protector.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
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
    // How long one attempt waits for the session bus and the Secret Service to hand out (or
    // take) the wrapping key. Past it the calls are cancelled and the Secret Service is declined
    // for now: start-up must not wait on a keyring.
    std::chrono::milliseconds answer_timeout { std::chrono::seconds(2) };
    // After a declined attempt, a save tries again once this long has passed.
    std::chrono::milliseconds retry_interval { std::chrono::seconds(30) };
};

// The Secret Service (through libsecret) holds this user's wrapping key, made on first use.
// Declines, with the reason, when no Secret Service is reachable, it does not answer in time,
// it refuses the key, it would have to prompt (no default keyring, or a locked one), or it
// keeps an existing key locked (a new key would make every state sealed under the old one
// unreadable). It never shows a prompt.
Result<std::unique_ptr<model::DataProtector>> make_secret_service_data_protector(
    const SecretServiceConfig& config = {});

using DataProtectorSource = std::function<Result<std::unique_ptr<model::DataProtector>>()>;

// Seals with what `source` hands out. When it declines, secrets are kept plain (with one
// warning) and a later protect or unprotect asks `source` again, once `retry_interval` has
// passed since the last attempt. Thread-safe; no lock is held while `source` runs.
std::unique_ptr<model::DataProtector> make_retrying_data_protector(DataProtectorSource source,
    const SecretServiceConfig& config = {}, const MonotonicClock& clock = real_monotonic_clock());

// The protector for this user: the Secret Service when it hands out the key, else the plain
// form with one warning that protection at rest is unavailable, trying again on a later save.
std::unique_ptr<model::DataProtector> make_user_data_protector(const SecretServiceConfig& config = {});

} // namespace velmora::platform
