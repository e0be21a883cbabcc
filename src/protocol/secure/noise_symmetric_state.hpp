#pragma once
// A Noise SymmetricState: the chaining key, the handshake hash and the handshake's CipherState.

#include "base/error.hpp"
#include "protocol/secure/noise_cipher_state.hpp"
#include "protocol/secure/noise_crypto.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace velmora::secure {

class SymmetricState {
public:
    // A name longer than the hash is hashed; a shorter one is zero-padded.
    [[nodiscard]] static Result<SymmetricState> initialize(std::string_view protocol_name);

    [[nodiscard]] Result<void> mix_key(ByteView input_key_material);
    [[nodiscard]] Result<void> mix_hash(ByteView data);
    // Both append their output to `out`.
    [[nodiscard]] Result<void> encrypt_and_hash(ByteView plaintext, std::vector<std::uint8_t>& out);
    [[nodiscard]] Result<void> decrypt_and_hash(ByteView ciphertext, std::vector<std::uint8_t>& out);
    // The initiator sends with the first state and receives with the second.
    [[nodiscard]] Result<std::pair<CipherState, CipherState>> split() const;

    const HashValue& handshake_hash() const { return m_hash; }
    bool has_key() const { return m_cipher.has_key(); }

private:
    CipherState m_cipher;
    ChainingKey m_chaining_key;
    HashValue m_hash {};
};

} // namespace velmora::secure
