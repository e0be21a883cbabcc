#pragma once
// The cryptography of the relay sign-in: the group's Ed25519 key and relay group id from the
// group secret, the Noise IK initiator with the relay prologue, and the membership proof signed
// over the handshake hash. All synchronous; no secret leaves these values except as a signature.

#include "base/error.hpp"
#include "model/secret.hpp"
#include "protocol/secure/noise_handshake.hpp"
#include "relay/relay_constants.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::relay {

using Bytes = std::span<const std::uint8_t>;
using GroupSeed = model::SecretBytes<32>;
using VerifyingKey = std::array<std::uint8_t, 32>;
using RelayGroupId = std::array<std::uint8_t, relay_group_id_size>;
using MembershipProof = std::array<std::uint8_t, proof_size>;
using EncryptedProof = std::array<std::uint8_t, encrypted_proof_size>;
using HandshakeHash = secure::HashValue;

struct RelayGroupCredentials {
    GroupSeed signing_seed; // the Ed25519 private key as RFC 8032 keeps it
    VerifyingKey verifying_key {};
    RelayGroupId group_id {};

    // URL-safe base64 without padding, 43 characters.
    std::string group_id_text() const;
};

// RFC 5869 HKDF-SHA256 (extract, then expand to `length` bytes).
[[nodiscard]] Result<std::vector<std::uint8_t>> hkdf_sha256(
    Bytes salt, Bytes input_key_material, Bytes info, std::size_t length);
// RFC 8032 Ed25519: the public key of a seed, and a signature.
[[nodiscard]] Result<VerifyingKey> ed25519_public_key(const GroupSeed& seed);
[[nodiscard]] Result<std::array<std::uint8_t, 64>> ed25519_sign(const GroupSeed& seed, Bytes message);
[[nodiscard]] bool ed25519_verify(const VerifyingKey& key, Bytes message, Bytes signature);

// SHA-256 of the group-id label, a zero byte and the verifying key.
RelayGroupId relay_group_id(const VerifyingKey& verifying_key);

[[nodiscard]] Result<RelayGroupCredentials> derive_relay_credentials(Bytes group_secret);

[[nodiscard]] Result<secure::NoiseHandshake> start_relay_noise(std::string_view auth_context,
    const secure::PrivateKey& device_static_private, const secure::PublicKey& relay_static_public);

// The 134-byte message the proof signs.
std::vector<std::uint8_t> membership_message(
    const HandshakeHash& handshake_hash, Bytes device_static_public, const VerifyingKey& verifying_key);
MembershipProof sign_group_membership(const RelayGroupCredentials& credentials,
    const HandshakeHash& handshake_hash, Bytes device_static_public);

struct FinishedRelayNoise {
    secure::NoiseTransport transport;
    EncryptedProof encrypted_proof {};
};
[[nodiscard]] Result<FinishedRelayNoise> finish_relay_noise(
    secure::NoiseHandshake handshake, const RelayGroupCredentials& credentials, Bytes device_static_public);

} // namespace velmora::relay
