#include "protocol/secure/noise_handshake.hpp"

namespace velmora::secure {
namespace {

// Message bodies are built and parsed against these offsets; the payload follows them.
constexpr std::size_t encrypted_static_length = dh_length + aead_tag_length;

// The state both sides start from: the protocol name, the prologue, then the one pre-message
// of IK (<- s), the responder's static key, which the initiator knows in advance.
Result<SymmetricState> initial_symmetric_state(ByteView prologue, const PublicKey& responder_static)
{
    auto symmetric = SymmetricState::initialize(noise_protocol_name);
    if (!symmetric) return symmetric;
    if (auto mixed = symmetric->mix_hash(prologue); !mixed) return fail(std::move(mixed.error()));
    if (auto mixed = symmetric->mix_hash(responder_static); !mixed) return fail(std::move(mixed.error()));
    return symmetric;
}

// The DH tokens (es, ss, ee, se): agree, then mix the secret into the chaining key. The
// agreement refuses a low-order key, which ends the handshake.
Result<void> mix_dh(SymmetricState& symmetric, const PrivateKey& own, const PublicKey& peer)
{
    auto secret = model::x25519_shared_secret(own, peer);
    if (!secret) return fail(std::move(secret.error()));
    return symmetric.mix_key(secret->bytes());
}

// The e token of a received message: the peer's ephemeral key in the clear, hashed.
Result<PublicKey> read_ephemeral(SymmetricState& symmetric, ByteView message)
{
    auto ephemeral = public_key_from_bytes(message.subspan(0, dh_length));
    if (!ephemeral) return ephemeral;
    if (auto mixed = symmetric.mix_hash(*ephemeral); !mixed) return fail(std::move(mixed.error()));
    return ephemeral;
}

// An empty message with room for its tokens and `payload`, which must fit in one handshake message.
Result<std::vector<std::uint8_t>> start_message(std::size_t token_length, ByteView payload)
{
    if (token_length + payload.size() > max_handshake_message_length)
        return fail("noise handshake message is too large");
    std::vector<std::uint8_t> message;
    message.reserve(token_length + payload.size());
    return message;
}

Result<void> check_received_length(ByteView message, std::size_t minimum)
{
    if (message.size() > max_handshake_message_length)
        return fail(ErrorKind::InvalidInput, "noise handshake message is too large");
    if (message.size() < minimum)
        return fail(ErrorKind::InvalidInput, "noise handshake message is too short");
    return {};
}

} // namespace

Result<NoiseHandshake> NoiseHandshake::make_initiator(
    const PrivateKey& local_static, const PublicKey& remote_static, const HandshakeOptions& options)
{
    auto local = key_pair_from_private(local_static);
    if (!local) return fail(std::move(local.error()));
    auto symmetric = initial_symmetric_state(options.prologue, remote_static);
    if (!symmetric) return fail(std::move(symmetric.error()));
    NoiseHandshake handshake(
        HandshakeRole::Initiator, std::move(*local), std::move(*symmetric), options.ephemeral_private_key);
    handshake.m_remote_static = remote_static;
    return handshake;
}

Result<NoiseHandshake> NoiseHandshake::make_responder(
    const PrivateKey& local_static, const HandshakeOptions& options)
{
    auto local = key_pair_from_private(local_static);
    if (!local) return fail(std::move(local.error()));
    auto symmetric = initial_symmetric_state(options.prologue, local->public_key);
    if (!symmetric) return fail(std::move(symmetric.error()));
    return NoiseHandshake(
        HandshakeRole::Responder, std::move(*local), std::move(*symmetric), options.ephemeral_private_key);
}

Result<std::vector<std::uint8_t>> NoiseHandshake::write_message(ByteView payload)
{
    Result<std::vector<std::uint8_t>> message = fail("noise handshake cannot write a message now");
    if (m_role == HandshakeRole::Initiator && m_state == HandshakeState::Started) {
        message = write_first_message(payload);
        if (message) m_state = HandshakeState::FirstMessageSent;
    } else if (m_role == HandshakeRole::Responder && m_state == HandshakeState::FirstMessageReceived) {
        message = write_second_message(payload);
        if (message) m_state = HandshakeState::Complete;
    }
    if (!message) m_state = HandshakeState::Failed;
    return message;
}

Result<std::vector<std::uint8_t>> NoiseHandshake::read_message(ByteView message)
{
    Result<std::vector<std::uint8_t>> payload = fail("noise handshake cannot read a message now");
    if (m_role == HandshakeRole::Responder && m_state == HandshakeState::Started) {
        payload = read_first_message(message);
        if (payload) m_state = HandshakeState::FirstMessageReceived;
    } else if (m_role == HandshakeRole::Initiator && m_state == HandshakeState::FirstMessageSent) {
        payload = read_second_message(message);
        if (payload) m_state = HandshakeState::Complete;
    }
    if (!payload) m_state = HandshakeState::Failed;
    return payload;
}

// The e token of a sent message: a fresh ephemeral key (or the fixed one of test data), its
// public half in the clear, hashed.
Result<KeyPair> NoiseHandshake::write_ephemeral(SymmetricState& symmetric, std::vector<std::uint8_t>& message)
{
    auto ephemeral
        = m_fixed_ephemeral ? key_pair_from_private(*m_fixed_ephemeral) : model::generate_device_keypair();
    if (!ephemeral) return ephemeral;
    message.insert(message.end(), ephemeral->public_key.begin(), ephemeral->public_key.end());
    if (auto mixed = symmetric.mix_hash(ephemeral->public_key); !mixed) return fail(std::move(mixed.error()));
    return ephemeral;
}

// Each step below works on a copy of the symmetric state and commits it only at the end, so a
// failure part way leaves nothing half-mixed behind (the state then moves to Failed anyway).

// -> e, es, s, ss
Result<std::vector<std::uint8_t>> NoiseHandshake::write_first_message(ByteView payload)
{
    auto message = start_message(first_handshake_message_length, payload);
    if (!message) return message;
    SymmetricState symmetric = m_symmetric;

    // e
    auto ephemeral = write_ephemeral(symmetric, *message);
    if (!ephemeral) return fail(std::move(ephemeral.error()));
    // es
    if (auto mixed = mix_dh(symmetric, ephemeral->private_key, *m_remote_static); !mixed)
        return fail(std::move(mixed.error()));
    // s
    if (auto sealed = symmetric.encrypt_and_hash(m_local_static.public_key, *message); !sealed)
        return fail(std::move(sealed.error()));
    // ss
    if (auto mixed = mix_dh(symmetric, m_local_static.private_key, *m_remote_static); !mixed)
        return fail(std::move(mixed.error()));
    // payload
    if (auto sealed = symmetric.encrypt_and_hash(payload, *message); !sealed)
        return fail(std::move(sealed.error()));

    m_symmetric = std::move(symmetric);
    m_local_ephemeral = std::move(*ephemeral);
    return message;
}

// -> e, es, s, ss (responder side)
Result<std::vector<std::uint8_t>> NoiseHandshake::read_first_message(ByteView message)
{
    if (auto checked = check_received_length(message, first_handshake_message_length); !checked)
        return fail(std::move(checked.error()));
    SymmetricState symmetric = m_symmetric;

    // e
    auto remote_ephemeral = read_ephemeral(symmetric, message);
    if (!remote_ephemeral) return fail(std::move(remote_ephemeral.error()));
    // es
    if (auto mixed = mix_dh(symmetric, m_local_static.private_key, *remote_ephemeral); !mixed)
        return fail(std::move(mixed.error()));
    // s
    std::vector<std::uint8_t> remote_static_bytes;
    if (auto opened = symmetric.decrypt_and_hash(
            message.subspan(dh_length, encrypted_static_length), remote_static_bytes);
        !opened) {
        return fail(std::move(opened.error()));
    }
    auto remote_static = public_key_from_bytes(remote_static_bytes);
    if (!remote_static) return fail(std::move(remote_static.error()));
    // ss
    if (auto mixed = mix_dh(symmetric, m_local_static.private_key, *remote_static); !mixed)
        return fail(std::move(mixed.error()));
    // payload
    std::vector<std::uint8_t> payload;
    if (auto opened
        = symmetric.decrypt_and_hash(message.subspan(dh_length + encrypted_static_length), payload);
        !opened) {
        return fail(std::move(opened.error()));
    }

    m_symmetric = std::move(symmetric);
    m_remote_ephemeral = *remote_ephemeral;
    m_remote_static = *remote_static;
    return payload;
}

// <- e, ee, se
Result<std::vector<std::uint8_t>> NoiseHandshake::write_second_message(ByteView payload)
{
    auto message = start_message(second_handshake_message_length, payload);
    if (!message) return message;
    SymmetricState symmetric = m_symmetric;

    // e
    auto ephemeral = write_ephemeral(symmetric, *message);
    if (!ephemeral) return fail(std::move(ephemeral.error()));
    // ee
    if (auto mixed = mix_dh(symmetric, ephemeral->private_key, *m_remote_ephemeral); !mixed)
        return fail(std::move(mixed.error()));
    // se (responder: its ephemeral with the initiator's static)
    if (auto mixed = mix_dh(symmetric, ephemeral->private_key, *m_remote_static); !mixed)
        return fail(std::move(mixed.error()));
    // payload
    if (auto sealed = symmetric.encrypt_and_hash(payload, *message); !sealed)
        return fail(std::move(sealed.error()));

    auto split = symmetric.split();
    if (!split) return fail(std::move(split.error()));
    m_symmetric = std::move(symmetric);
    m_local_ephemeral = std::move(*ephemeral);
    m_split = std::move(*split);
    return message;
}

// <- e, ee, se (initiator side)
Result<std::vector<std::uint8_t>> NoiseHandshake::read_second_message(ByteView message)
{
    if (auto checked = check_received_length(message, second_handshake_message_length); !checked)
        return fail(std::move(checked.error()));
    SymmetricState symmetric = m_symmetric;

    // e
    auto remote_ephemeral = read_ephemeral(symmetric, message);
    if (!remote_ephemeral) return fail(std::move(remote_ephemeral.error()));
    // ee
    if (auto mixed = mix_dh(symmetric, m_local_ephemeral->private_key, *remote_ephemeral); !mixed)
        return fail(std::move(mixed.error()));
    // se (initiator: its static with the responder's ephemeral)
    if (auto mixed = mix_dh(symmetric, m_local_static.private_key, *remote_ephemeral); !mixed)
        return fail(std::move(mixed.error()));
    // payload
    std::vector<std::uint8_t> payload;
    if (auto opened = symmetric.decrypt_and_hash(message.subspan(dh_length), payload); !opened) {
        return fail(std::move(opened.error()));
    }

    auto split = symmetric.split();
    if (!split) return fail(std::move(split.error()));
    m_symmetric = std::move(symmetric);
    m_remote_ephemeral = *remote_ephemeral;
    m_split = std::move(*split);
    return payload;
}

Result<NoiseTransport> NoiseHandshake::into_transport() &&
{
    if (m_state != HandshakeState::Complete || !m_split || !m_remote_static) {
        return fail("noise handshake is not complete");
    }
    auto [first, second] = std::move(*m_split);
    m_split.reset();
    if (m_role == HandshakeRole::Initiator) {
        return NoiseTransport(std::move(first), std::move(second), *m_remote_static, handshake_hash());
    }
    return NoiseTransport(std::move(second), std::move(first), *m_remote_static, handshake_hash());
}

} // namespace velmora::secure
