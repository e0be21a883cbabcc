#pragma once
// The transport state a finished handshake leaves behind: one CipherState per direction and the
// peer's authenticated static key.

#include "base/error.hpp"
#include "protocol/secure/noise_cipher_state.hpp"
#include "protocol/secure/noise_crypto.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::secure {

class NoiseTransport {
public:
    NoiseTransport(
        CipherState sending, CipherState receiving, PublicKey remote_static_key, HashValue handshake_hash)
        : m_sending(std::move(sending))
        , m_receiving(std::move(receiving))
        , m_remote_static_key(remote_static_key)
        , m_handshake_hash(handshake_hash)
    {
    }

    // One transport message each way; both refuse anything beyond the Noise message limit.
    // `out` is resized to fit; a failed decryption leaves the receiving counter unchanged.
    [[nodiscard]] Result<void> encrypt(ByteView plaintext, std::vector<std::uint8_t>& out);
    [[nodiscard]] Result<void> decrypt(ByteView ciphertext, std::vector<std::uint8_t>& out);

    // The same for a plaintext in two pieces (a chunk's flag byte and its data), so that large
    // data is neither copied next to its header before sealing nor after opening. On opening,
    // `first` and `second` must together be the ciphertext's length less the tag.
    [[nodiscard]] Result<void> encrypt_parts(ByteView first, ByteView second, std::vector<std::uint8_t>& out);
    [[nodiscard]] Result<void> decrypt_parts(
        ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second);

    const PublicKey& remote_static_key() const { return m_remote_static_key; }
    const HashValue& handshake_hash() const { return m_handshake_hash; }
    std::uint64_t sending_nonce() const { return m_sending.nonce(); }
    std::uint64_t receiving_nonce() const { return m_receiving.nonce(); }

private:
    CipherState m_sending;
    CipherState m_receiving;
    PublicKey m_remote_static_key;
    HashValue m_handshake_hash;
};

} // namespace velmora::secure
