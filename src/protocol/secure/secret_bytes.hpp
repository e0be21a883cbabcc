#pragma once
// Fixed-size key material that is wiped when it goes away.
//
// There is deliberately no formatter, no stream operator and no conversion to text: a key can
// never reach a log line or an error message by accident, because such code does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <openssl/crypto.h>
#include <span>

namespace velmora::secure {

template <std::size_t N> class SecretBytes {
public:
    SecretBytes() { m_bytes.fill(0); }
    explicit SecretBytes(std::span<const std::uint8_t, N> bytes)
    {
        for (std::size_t i = 0; i < N; ++i)
            m_bytes[i] = bytes[i];
    }
    // Copies are allowed so that a handshake can work on local copies; each copy wipes itself.
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes&) = default;
    ~SecretBytes() { OPENSSL_cleanse(m_bytes.data(), N); }

    static constexpr std::size_t size() { return N; }
    std::span<const std::uint8_t, N> view() const { return std::span<const std::uint8_t, N>(m_bytes); }
    std::span<std::uint8_t, N> writable() { return std::span<std::uint8_t, N>(m_bytes); }
    const std::uint8_t* data() const { return m_bytes.data(); }

    // Constant-time, so that comparing keys reveals nothing through timing.
    bool operator==(const SecretBytes& other) const
    {
        return CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), N) == 0;
    }

private:
    std::array<std::uint8_t, N> m_bytes;
};

} // namespace velmora::secure
