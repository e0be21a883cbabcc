#include "protocol/secure/noise_cipher_state.hpp"

#include <algorithm>

namespace velmora::secure {

Result<void> CipherState::encrypt_with_ad(
    ByteView associated_data, ByteView plaintext, std::span<std::uint8_t> out)
{
    if (out.size() != plaintext.size() + overhead()) return fail("noise output buffer has the wrong size");
    if (!m_has_key) {
        std::copy(plaintext.begin(), plaintext.end(), out.begin());
        return {};
    }
    if (m_nonce == exhausted_nonce) return fail("noise message counter is exhausted");
    if (auto sealed = aead_seal(m_key, m_nonce, associated_data, plaintext, out); !sealed) return sealed;
    ++m_nonce;
    return {};
}

Result<void> CipherState::decrypt_with_ad(
    ByteView associated_data, ByteView ciphertext, std::span<std::uint8_t> out)
{
    if (ciphertext.size() < overhead()) return fail("noise message is shorter than its tag");
    if (out.size() != ciphertext.size() - overhead()) return fail("noise output buffer has the wrong size");
    if (!m_has_key) {
        std::copy(ciphertext.begin(), ciphertext.end(), out.begin());
        return {};
    }
    if (m_nonce == exhausted_nonce) return fail("noise message counter is exhausted");
    if (auto opened = aead_open(m_key, m_nonce, associated_data, ciphertext, out); !opened) return opened;
    ++m_nonce;
    return {};
}

Result<void> CipherState::encrypt_parts(ByteView first, ByteView second, std::span<std::uint8_t> out)
{
    if (!m_has_key) return fail("noise cipher state has no key");
    if (m_nonce == exhausted_nonce) return fail("noise message counter is exhausted");
    if (auto sealed = aead_seal_parts(m_key, m_nonce, {}, first, second, out); !sealed) return sealed;
    ++m_nonce;
    return {};
}

Result<void> CipherState::decrypt_parts(
    ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    if (!m_has_key) return fail("noise cipher state has no key");
    if (m_nonce == exhausted_nonce) return fail("noise message counter is exhausted");
    if (auto opened = aead_open_parts(m_key, m_nonce, {}, ciphertext, first, second); !opened) return opened;
    ++m_nonce;
    return {};
}

} // namespace velmora::secure
