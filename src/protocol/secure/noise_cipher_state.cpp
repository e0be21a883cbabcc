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
    return with_next_nonce([&](KeyedAead& aead, std::uint64_t nonce) {
        return aead.seal_parts(nonce, associated_data, plaintext, {}, out);
    });
}

Result<void> CipherState::decrypt_with_ad(
    ByteView associated_data, ByteView ciphertext, std::span<std::uint8_t> out)
{
    if (ciphertext.size() < overhead())
        return fail(ErrorKind::InvalidInput, "noise message is shorter than its tag");
    if (out.size() != ciphertext.size() - overhead()) return fail("noise output buffer has the wrong size");
    if (!m_has_key) {
        std::copy(ciphertext.begin(), ciphertext.end(), out.begin());
        return {};
    }
    return with_next_nonce([&](KeyedAead& aead, std::uint64_t nonce) {
        return aead.open_parts(nonce, associated_data, ciphertext, out, {});
    });
}

Result<void> CipherState::encrypt_parts(ByteView first, ByteView second, std::span<std::uint8_t> out)
{
    if (!m_has_key) return fail("noise cipher state has no key");
    return with_next_nonce(
        [&](KeyedAead& aead, std::uint64_t nonce) { return aead.seal_parts(nonce, {}, first, second, out); });
}

Result<void> CipherState::decrypt_parts(
    ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    if (!m_has_key) return fail("noise cipher state has no key");
    return with_next_nonce([&](KeyedAead& aead, std::uint64_t nonce) {
        return aead.open_parts(nonce, {}, ciphertext, first, second);
    });
}

} // namespace velmora::secure
