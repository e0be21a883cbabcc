#pragma once
// The device's static X25519 key pair (the static key of its Noise channels), the text forms of
// keys and the device id derived from the public key.

#include "base/error.hpp"
#include "base/random.hpp"
#include "model/secret.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::model {

inline constexpr std::size_t x25519_key_size = 32;
// Device ids are the first 12 bytes of the SHA-256 of the public key, as 24 hex characters.
inline constexpr std::size_t device_id_digest_bytes = 12;
// A device id's characters, without allocating.
using DeviceIdChars = std::array<char, device_id_digest_bytes * 2>;
DeviceIdChars device_id_chars_from_public_key(std::span<const std::uint8_t> public_key);

using X25519PublicKey = std::array<std::uint8_t, x25519_key_size>;
using X25519PrivateKey = SecretBytes<x25519_key_size>;
using X25519SharedSecret = SecretBytes<x25519_key_size>;

struct DeviceKeyPair {
    X25519PrivateKey private_key;
    X25519PublicKey public_key {};
};

// A fresh key pair: 32 bytes from `random` as the private key, its X25519 public key.
Result<DeviceKeyPair> generate_device_keypair(RandomSource& random = system_random());

// The X25519 public key of a private key (the scalar is clamped inside X25519).
Result<X25519PublicKey> x25519_public_key(const X25519PrivateKey& private_key);

// X25519(private, peer public). Fails for a peer key that gives the all-zero result.
Result<X25519SharedSecret> x25519_shared_secret(
    const X25519PrivateKey& private_key, std::span<const std::uint8_t, x25519_key_size> peer_public_key);

// 24 lower-case hex characters: the first 12 bytes of SHA-256 over exactly `public_key`.
std::string device_id_from_public_key(std::span<const std::uint8_t> public_key);

// Key text form: base64url without padding (43 characters for 32 bytes).
std::string public_key_text(std::span<const std::uint8_t, x25519_key_size> public_key);
SecretText private_key_text(const X25519PrivateKey& private_key);

// Strict readers of the text forms: padding, '+', '/', stray characters, non-zero unused bits
// and any length but 32 bytes are refused. The errors never quote the text.
Result<X25519PublicKey> public_key_from_text(std::string_view text);
Result<X25519PrivateKey> private_key_from_text(std::string_view text);

} // namespace velmora::model
