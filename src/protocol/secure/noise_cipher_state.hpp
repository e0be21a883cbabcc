#pragma once
// A Noise CipherState: a key (once one has been mixed in) and a 64-bit message counter.
// The key's cipher context is made at the first message and kept, so that a message sets only
// its nonce; it is wiped with the state.

#include "base/error.hpp"
#include "protocol/secure/noise_crypto.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace velmora::secure {

class CipherState {
public:
    CipherState() = default;
    explicit CipherState(const CipherKey& key)
        : m_key(key)
        , m_has_key(true)
    {
    }
    // A copy carries the key and the counter; it makes its own context when it first works.
    CipherState(const CipherState& other)
        : m_key(other.m_key)
        , m_has_key(other.m_has_key)
        , m_nonce(other.m_nonce)
    {
    }
    CipherState& operator=(const CipherState& other)
    {
        if (this != &other) *this = CipherState(other);
        return *this;
    }
    CipherState(CipherState&&) noexcept = default;
    CipherState& operator=(CipherState&&) noexcept = default;
    ~CipherState() = default;

    bool has_key() const { return m_has_key; }
    std::uint64_t nonce() const { return m_nonce; }
    // Bytes that encryption adds: the tag once a key is set, nothing before.
    std::size_t overhead() const { return m_has_key ? aead_tag_length : 0; }

    // Without a key both copy the input unchanged, as Noise does before the first key mixing.
    // `out` is exactly input + overhead() (encrypting) or input - overhead() (decrypting).
    // A failed decryption leaves the counter where it was.
    [[nodiscard]] Result<void> encrypt_with_ad(
        ByteView associated_data, ByteView plaintext, std::span<std::uint8_t> out);
    [[nodiscard]] Result<void> decrypt_with_ad(
        ByteView associated_data, ByteView ciphertext, std::span<std::uint8_t> out);

    // A plaintext in two pieces, for callers that keep a header apart from the data. Keyed only.
    [[nodiscard]] Result<void> encrypt_parts(ByteView first, ByteView second, std::span<std::uint8_t> out);
    [[nodiscard]] Result<void> decrypt_parts(
        ByteView ciphertext, std::span<std::uint8_t> first, std::span<std::uint8_t> second);

private:
    // Noise reserves the last counter value; reaching it ends the cipher state.
    static constexpr std::uint64_t exhausted_nonce = UINT64_MAX;

    // Runs one keyed operation under the current counter and advances it only on success.
    template <typename Operation> Result<void> with_next_nonce(Operation&& operation)
    {
        if (m_nonce == exhausted_nonce) return fail("noise message counter is exhausted");
        if (!m_keyed) m_keyed.emplace(m_key);
        if (auto done = operation(*m_keyed, m_nonce); !done) return done;
        ++m_nonce;
        return {};
    }

    CipherKey m_key;
    bool m_has_key = false;
    std::uint64_t m_nonce = 0;
    std::optional<KeyedAead> m_keyed;
};

} // namespace velmora::secure
