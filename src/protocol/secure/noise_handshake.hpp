#pragma once
// The Noise IK handshake over 25519, ChaChaPoly and BLAKE2s:
//
//   IK:
//     <- s
//     ...
//     -> e, es, s, ss
//     <- e, ee, se
//
// The initiator knows the responder's static key before it starts; the responder learns the
// initiator's static key from the first message. Both messages carry a payload (ours are empty:
// message 1 is then 96 bytes, message 2 is 48 bytes).

#include "base/error.hpp"
#include "protocol/secure/noise_crypto.hpp"
#include "protocol/secure/noise_symmetric_state.hpp"
#include "protocol/secure/noise_transport.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora::secure {

inline constexpr std::string_view noise_protocol_name = "Noise_IK_25519_ChaChaPoly_BLAKE2s";
inline constexpr std::size_t first_handshake_message_length
    = dh_length + (dh_length + aead_tag_length) + aead_tag_length;
inline constexpr std::size_t second_handshake_message_length = dh_length + aead_tag_length;
static_assert(first_handshake_message_length == 96);
static_assert(second_handshake_message_length == 48);
// Handshake messages are written and read whole in a buffer of this size; a longer one is
// refused before anything in it is decrypted, so a peer cannot make us open a large payload.
inline constexpr std::size_t max_handshake_message_length = 1024;

enum class HandshakeRole { Initiator, Responder };

// Where a handshake stands. Each step checks the state first and moves on last, only when the
// whole message succeeded; any failure ends in Failed, from which nothing continues.
enum class HandshakeState {
    Started, // keys set
    FirstMessageSent, // initiator: message 1 written
    FirstMessageReceived, // responder: message 1 read
    Complete, // both messages done; ready for transport
    Failed,
};

struct HandshakeOptions {
    // Empty on every peer link; published test data uses one.
    std::vector<std::uint8_t> prologue;
    // Fixed ephemeral key for reproducing published test data; absent means a fresh random key.
    std::optional<PrivateKey> ephemeral_private_key;
};

class NoiseHandshake {
public:
    [[nodiscard]] static Result<NoiseHandshake> make_initiator(
        const PrivateKey& local_static, const PublicKey& remote_static, const HandshakeOptions& options = {});
    [[nodiscard]] static Result<NoiseHandshake> make_responder(
        const PrivateKey& local_static, const HandshakeOptions& options = {});

    HandshakeRole role() const { return m_role; }
    HandshakeState state() const { return m_state; }

    // The next message of this side, carrying `payload`.
    [[nodiscard]] Result<std::vector<std::uint8_t>> write_message(ByteView payload = {});
    // Reads the peer's next message and returns its payload.
    [[nodiscard]] Result<std::vector<std::uint8_t>> read_message(ByteView message);

    // Known to the initiator from the start and to the responder once message 1 was read.
    const std::optional<PublicKey>& remote_static_key() const { return m_remote_static; }
    const HashValue& handshake_hash() const { return m_symmetric.handshake_hash(); }

    // Only a Complete handshake turns into a transport.
    [[nodiscard]] Result<NoiseTransport> into_transport() &&;

private:
    NoiseHandshake(HandshakeRole role, KeyPair local_static, SymmetricState symmetric,
        std::optional<PrivateKey> fixed_ephemeral)
        : m_role(role)
        , m_local_static(std::move(local_static))
        , m_symmetric(std::move(symmetric))
        , m_fixed_ephemeral(std::move(fixed_ephemeral))
    {
    }

    Result<KeyPair> write_ephemeral(SymmetricState& symmetric, std::vector<std::uint8_t>& message);
    Result<std::vector<std::uint8_t>> write_first_message(ByteView payload);
    Result<std::vector<std::uint8_t>> read_first_message(ByteView message);
    Result<std::vector<std::uint8_t>> write_second_message(ByteView payload);
    Result<std::vector<std::uint8_t>> read_second_message(ByteView message);

    HandshakeRole m_role;
    HandshakeState m_state = HandshakeState::Started;
    KeyPair m_local_static;
    SymmetricState m_symmetric;
    std::optional<PrivateKey> m_fixed_ephemeral;
    std::optional<KeyPair> m_local_ephemeral;
    std::optional<PublicKey> m_remote_static;
    std::optional<PublicKey> m_remote_ephemeral;
    std::optional<std::pair<CipherState, CipherState>> m_split;
};

} // namespace velmora::secure
