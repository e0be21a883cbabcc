#pragma once
// The primitives of Noise_25519_ChaChaPoly_BLAKE2s on OpenSSL 3: ChaCha20-Poly1305 with the Noise
// nonce layout, BLAKE2s-256, HMAC-BLAKE2s and the Noise HKDF. X25519 and the wiping holder of key
// material are the model's (device_key.hpp, secret.hpp): the device's static key and the
// handshake's keys are one kind of key, made and agreed on by one implementation.

#include "base/error.hpp"
#include "model/device_key.hpp"
#include "model/secret.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <span>

namespace velmora::secure {

inline constexpr std::size_t dh_length = 32;
inline constexpr std::size_t hash_length = 32;
inline constexpr std::size_t cipher_key_length = 32;
inline constexpr std::size_t aead_tag_length = 16;
// The Noise protocol's limit on any message, handshake or transport.
inline constexpr std::size_t max_noise_message_length = 65535;

static_assert(dh_length == model::x25519_key_size);

using model::SecretBytes;
using PublicKey = model::X25519PublicKey;
using PrivateKey = model::X25519PrivateKey;
using KeyPair = model::DeviceKeyPair;
using CipherKey = SecretBytes<cipher_key_length>;
using ChainingKey = SecretBytes<hash_length>;
using HashValue = std::array<std::uint8_t, hash_length>;

using ByteView = std::span<const std::uint8_t>;

// Fresh pairs come from model::generate_device_keypair and agreements from
// model::x25519_shared_secret, which refuses the all-zero secret a low-order peer key gives, so a
// handshake never goes on with a predictable secret.

// A private key with its public half (an X25519 multiplication of the base point).
[[nodiscard]] Result<KeyPair> key_pair_from_private(const PrivateKey& private_key);
// Takes raw bytes from a peer or a record; only the length can be judged here.
[[nodiscard]] Result<PublicKey> public_key_from_bytes(ByteView bytes);

// BLAKE2s-256 of the concatenation of two inputs (the second may be empty).
[[nodiscard]] Result<HashValue> blake2s_hash(ByteView first, ByteView second = {});
// HMAC-BLAKE2s of the concatenation of two inputs.
[[nodiscard]] Result<void> hmac_blake2s(
    ByteView key, ByteView first, ByteView second, std::span<std::uint8_t, hash_length> out);
// Noise HKDF with two outputs: HMAC over the chaining key, then two expansion rounds.
[[nodiscard]] Result<void> noise_hkdf(const ChainingKey& chaining_key, ByteView input_key_material,
    SecretBytes<hash_length>& first, SecretBytes<hash_length>& second);

// ChaCha20-Poly1305 with the nonce as 32 zero bits followed by the 64-bit counter, little-endian.
// `out` holds exactly plaintext + tag on sealing and ciphertext - tag on opening.
[[nodiscard]] Result<void> aead_seal(const CipherKey& key, std::uint64_t nonce, ByteView associated_data,
    ByteView plaintext, std::span<std::uint8_t> out);
[[nodiscard]] Result<void> aead_open(const CipherKey& key, std::uint64_t nonce, ByteView associated_data,
    ByteView ciphertext, std::span<std::uint8_t> out);

// The same for a plaintext in two pieces, sealed or opened as one message without joining them:
// `first` then `second` make up the plaintext. On opening, nothing written may be trusted unless
// the result is a success.
[[nodiscard]] Result<void> aead_seal_parts(const CipherKey& key, std::uint64_t nonce,
    ByteView associated_data, ByteView first, ByteView second, std::span<std::uint8_t> out);
[[nodiscard]] Result<void> aead_open_parts(const CipherKey& key, std::uint64_t nonce,
    ByteView associated_data, ByteView ciphertext, std::span<std::uint8_t> first,
    std::span<std::uint8_t> second);

// A ChaCha20-Poly1305 context keyed once, for a cipher state that seals or opens a stream of
// messages under one key: a message sets only its nonce, where keying a context costs the
// cipher's whole set-up each time. Freeing the context wipes the key it holds.
class KeyedAead {
public:
    // Empty (operations fail) when OpenSSL cannot provide the cipher.
    explicit KeyedAead(const CipherKey& key);
    KeyedAead(KeyedAead&&) noexcept = default;
    KeyedAead& operator=(KeyedAead&&) noexcept = default;
    KeyedAead(const KeyedAead&) = delete;
    KeyedAead& operator=(const KeyedAead&) = delete;
    ~KeyedAead() = default;

    // As aead_seal_parts and aead_open_parts, with this context's key.
    [[nodiscard]] Result<void> seal_parts(std::uint64_t nonce, ByteView associated_data, ByteView first,
        ByteView second, std::span<std::uint8_t> out);
    [[nodiscard]] Result<void> open_parts(std::uint64_t nonce, ByteView associated_data, ByteView ciphertext,
        std::span<std::uint8_t> first, std::span<std::uint8_t> second);

private:
    struct ContextFree {
        void operator()(EVP_CIPHER_CTX* context) const;
    };
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> m_context;
};

} // namespace velmora::secure
