#include "protocol/secure/noise_symmetric_state.hpp"

#include <algorithm>

namespace velmora::secure {

Result<SymmetricState> SymmetricState::initialize(std::string_view protocol_name)
{
    SymmetricState state;
    const ByteView name(reinterpret_cast<const std::uint8_t*>(protocol_name.data()), protocol_name.size());
    if (name.size() <= hash_length) {
        std::copy(name.begin(), name.end(), state.m_hash.begin());
    } else {
        auto hashed = blake2s_hash(name);
        if (!hashed) return fail(std::move(hashed.error()));
        state.m_hash = *hashed;
    }
    state.m_chaining_key = ChainingKey(std::span<const std::uint8_t, hash_length>(state.m_hash));
    return state;
}

Result<void> SymmetricState::mix_key(ByteView input_key_material)
{
    ChainingKey chaining_key;
    CipherKey key;
    if (auto derived = noise_hkdf(m_chaining_key, input_key_material, chaining_key, key); !derived)
        return derived;
    // HASHLEN equals the cipher key length, so the second output is the key as it is.
    m_chaining_key = chaining_key;
    m_cipher = CipherState(key);
    return {};
}

Result<void> SymmetricState::mix_hash(ByteView data)
{
    auto hashed = blake2s_hash(m_hash, data);
    if (!hashed) return fail(std::move(hashed.error()));
    m_hash = *hashed;
    return {};
}

Result<void> SymmetricState::encrypt_and_hash(ByteView plaintext, std::vector<std::uint8_t>& out)
{
    const std::size_t start = out.size();
    out.resize(start + plaintext.size() + m_cipher.overhead());
    const std::span<std::uint8_t> ciphertext(out.data() + start, out.size() - start);
    if (auto sealed = m_cipher.encrypt_with_ad(m_hash, plaintext, ciphertext); !sealed) return sealed;
    return mix_hash(ciphertext);
}

Result<void> SymmetricState::decrypt_and_hash(ByteView ciphertext, std::vector<std::uint8_t>& out)
{
    if (ciphertext.size() < m_cipher.overhead())
        return fail(ErrorKind::InvalidInput, "noise message is shorter than its tag");
    const std::size_t start = out.size();
    out.resize(start + ciphertext.size() - m_cipher.overhead());
    if (auto opened
        = m_cipher.decrypt_with_ad(m_hash, ciphertext, std::span(out.data() + start, out.size() - start));
        !opened) {
        out.resize(start);
        return opened;
    }
    return mix_hash(ciphertext);
}

Result<std::pair<CipherState, CipherState>> SymmetricState::split() const
{
    CipherKey first;
    CipherKey second;
    if (auto derived = noise_hkdf(m_chaining_key, {}, first, second); !derived)
        return fail(std::move(derived.error()));
    return std::pair { CipherState(first), CipherState(second) };
}

} // namespace velmora::secure
