#include "protocol/secure/noise_handshake.hpp"

namespace velmora::secure {
namespace {

// Message bodies are built and parsed against these offsets; the payload follows them.
constexpr std::size_t encrypted_static_length = dh_length + aead_tag_length;

Result<NoiseHandshake> failed_setup(Error error)
{
    return fail(std::move(error));
}

} // namespace

Result<NoiseHandshake> NoiseHandshake::make_initiator(
    const PrivateKey& local_static, const PublicKey& remote_static, const HandshakeOptions& options)
{
    auto local = key_pair_from_private(local_static);
    if (!local) return failed_setup(std::move(local.error()));
    auto symmetric = SymmetricState::initialize(noise_protocol_name);
    if (!symmetric) return failed_setup(std::move(symmetric.error()));
    if (auto mixed = symmetric->mix_hash(options.prologue); !mixed)
        return failed_setup(std::move(mixed.error()));
    // <- s (pre-message: the responder's static key is known in advance)
    if (auto mixed = symmetric->mix_hash(remote_static); !mixed)
        return failed_setup(std::move(mixed.error()));
    NoiseHandshake handshake(
        HandshakeRole::Initiator, std::move(*local), std::move(*symmetric), options.ephemeral_private_key);
    handshake.m_remote_static = remote_static;
    return handshake;
}

Result<NoiseHandshake> NoiseHandshake::make_responder(
    const PrivateKey& local_static, const HandshakeOptions& options)
{
    auto local = key_pair_from_private(local_static);
    if (!local) return failed_setup(std::move(local.error()));
    auto symmetric = SymmetricState::initialize(noise_protocol_name);
    if (!symmetric) return failed_setup(std::move(symmetric.error()));
    if (auto mixed = symmetric->mix_hash(options.prologue); !mixed)
        return failed_setup(std::move(mixed.error()));
    // <- s (pre-message: our own static key)
    if (auto mixed = symmetric->mix_hash(local->public_key); !mixed)
        return failed_setup(std::move(mixed.error()));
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

Result<KeyPair> NoiseHandshake::next_ephemeral()
{
    if (m_fixed_ephemeral) return key_pair_from_private(*m_fixed_ephemeral);
    return model::generate_device_keypair();
}

// Each step below works on a copy of the symmetric state and commits it only at the end, so a
// failure part way leaves nothing half-mixed behind (the state then moves to Failed anyway).

// -> e, es, s, ss
Result<std::vector<std::uint8_t>> NoiseHandshake::write_first_message(ByteView payload)
{
    if (first_handshake_message_length + payload.size() > max_noise_message_length) {
        return fail("noise handshake message is too large");
    }
    SymmetricState symmetric = m_symmetric;
    std::vector<std::uint8_t> message;
    message.reserve(first_handshake_message_length + payload.size());

    // e
    auto ephemeral = next_ephemeral();
    if (!ephemeral) return fail(std::move(ephemeral.error()));
    message.insert(message.end(), ephemeral->public_key.begin(), ephemeral->public_key.end());
    if (auto mixed = symmetric.mix_hash(ephemeral->public_key); !mixed) return fail(std::move(mixed.error()));
    // es
    auto es = model::x25519_shared_secret(ephemeral->private_key, *m_remote_static);
    if (!es) return fail(std::move(es.error()));
    if (auto mixed = symmetric.mix_key(es->bytes()); !mixed) return fail(std::move(mixed.error()));
    // s
    if (auto sealed = symmetric.encrypt_and_hash(m_local_static.public_key, message); !sealed) {
        return fail(std::move(sealed.error()));
    }
    // ss
    auto ss = model::x25519_shared_secret(m_local_static.private_key, *m_remote_static);
    if (!ss) return fail(std::move(ss.error()));
    if (auto mixed = symmetric.mix_key(ss->bytes()); !mixed) return fail(std::move(mixed.error()));
    // payload
    if (auto sealed = symmetric.encrypt_and_hash(payload, message); !sealed)
        return fail(std::move(sealed.error()));

    m_symmetric = std::move(symmetric);
    m_local_ephemeral = std::move(*ephemeral);
    return message;
}

// -> e, es, s, ss (responder side)
Result<std::vector<std::uint8_t>> NoiseHandshake::read_first_message(ByteView message)
{
    if (message.size() > max_noise_message_length) return fail("noise handshake message is too large");
    if (message.size() < first_handshake_message_length) return fail("noise handshake message is too short");
    SymmetricState symmetric = m_symmetric;

    // e
    auto remote_ephemeral = public_key_from_bytes(message.subspan(0, dh_length));
    if (!remote_ephemeral) return fail(std::move(remote_ephemeral.error()));
    if (auto mixed = symmetric.mix_hash(*remote_ephemeral); !mixed) return fail(std::move(mixed.error()));
    // es
    auto es = model::x25519_shared_secret(m_local_static.private_key, *remote_ephemeral);
    if (!es) return fail(std::move(es.error()));
    if (auto mixed = symmetric.mix_key(es->bytes()); !mixed) return fail(std::move(mixed.error()));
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
    auto ss = model::x25519_shared_secret(m_local_static.private_key, *remote_static);
    if (!ss) return fail(std::move(ss.error()));
    if (auto mixed = symmetric.mix_key(ss->bytes()); !mixed) return fail(std::move(mixed.error()));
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
    if (second_handshake_message_length + payload.size() > max_noise_message_length) {
        return fail("noise handshake message is too large");
    }
    SymmetricState symmetric = m_symmetric;
    std::vector<std::uint8_t> message;
    message.reserve(second_handshake_message_length + payload.size());

    // e
    auto ephemeral = next_ephemeral();
    if (!ephemeral) return fail(std::move(ephemeral.error()));
    message.insert(message.end(), ephemeral->public_key.begin(), ephemeral->public_key.end());
    if (auto mixed = symmetric.mix_hash(ephemeral->public_key); !mixed) return fail(std::move(mixed.error()));
    // ee
    auto ee = model::x25519_shared_secret(ephemeral->private_key, *m_remote_ephemeral);
    if (!ee) return fail(std::move(ee.error()));
    if (auto mixed = symmetric.mix_key(ee->bytes()); !mixed) return fail(std::move(mixed.error()));
    // se (responder: its ephemeral with the initiator's static)
    auto se = model::x25519_shared_secret(ephemeral->private_key, *m_remote_static);
    if (!se) return fail(std::move(se.error()));
    if (auto mixed = symmetric.mix_key(se->bytes()); !mixed) return fail(std::move(mixed.error()));
    // payload
    if (auto sealed = symmetric.encrypt_and_hash(payload, message); !sealed)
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
    if (message.size() > max_noise_message_length) return fail("noise handshake message is too large");
    if (message.size() < second_handshake_message_length) return fail("noise handshake message is too short");
    SymmetricState symmetric = m_symmetric;

    // e
    auto remote_ephemeral = public_key_from_bytes(message.subspan(0, dh_length));
    if (!remote_ephemeral) return fail(std::move(remote_ephemeral.error()));
    if (auto mixed = symmetric.mix_hash(*remote_ephemeral); !mixed) return fail(std::move(mixed.error()));
    // ee
    auto ee = model::x25519_shared_secret(m_local_ephemeral->private_key, *remote_ephemeral);
    if (!ee) return fail(std::move(ee.error()));
    if (auto mixed = symmetric.mix_key(ee->bytes()); !mixed) return fail(std::move(mixed.error()));
    // se (initiator: its static with the responder's ephemeral)
    auto se = model::x25519_shared_secret(m_local_static.private_key, *remote_ephemeral);
    if (!se) return fail(std::move(se.error()));
    if (auto mixed = symmetric.mix_key(se->bytes()); !mixed) return fail(std::move(mixed.error()));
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
