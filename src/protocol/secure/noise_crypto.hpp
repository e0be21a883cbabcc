#pragma once
// The primitives of Noise_25519_ChaChaPoly_BLAKE2s on OpenSSL 3: X25519, ChaCha20-Poly1305 with
// the Noise nonce layout, BLAKE2s-256, HMAC-BLAKE2s and the Noise HKDF.

#include "base/error.hpp"
#include "protocol/secure/secret_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::secure {

inline constexpr std::size_t dh_length = 32;
inline constexpr std::size_t hash_length = 32;
inline constexpr std::size_t cipher_key_length = 32;
inline constexpr std::size_t aead_tag_length = 16;
// The Noise protocol's limit on any message, handshake or transport.
inline constexpr std::size_t max_noise_message_length = 65535;

using PublicKey = std::array<std::uint8_t, dh_length>;
using PrivateKey = SecretBytes<dh_length>;
using SharedSecret = SecretBytes<dh_length>;
using CipherKey = SecretBytes<cipher_key_length>;
using ChainingKey = SecretBytes<hash_length>;
using HashValue = std::array<std::uint8_t, hash_length>;

using ByteView = std::span<const std::uint8_t>;

struct KeyPair {
    PrivateKey private_key;
    PublicKey public_key;
};

// A fresh key pair from OpenSSL's private random source.
[[nodiscard]] Result<KeyPair> generate_key_pair();
// The public half of a private key (an X25519 multiplication of the base point).
[[nodiscard]] Result<KeyPair> key_pair_from_private(const PrivateKey& private_key);
// Takes raw bytes from a peer or a record; only the length can be judged here.
[[nodiscard]] Result<PublicKey> public_key_from_bytes(ByteView bytes);

// X25519 agreement. A low-order peer key gives an all-zero secret, which OpenSSL refuses; that
// refusal is the error, so a handshake can never proceed on a predictable secret.
[[nodiscard]] Result<SharedSecret> x25519_agree(const PrivateKey& private_key, const PublicKey& peer_key);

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

} // namespace velmora::secure
