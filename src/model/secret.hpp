#pragma once
// Holders for key material. They wipe their bytes when destroyed or moved from, compare in
// constant time, and have no formatter or stream operator on purpose: a secret can't end up in a
// log line or an error text by accident (fmt refuses to format them at compile time).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::model {

// Overwrites `size` bytes in a way the compiler may not drop (OPENSSL_cleanse).
void wipe_secret(void* data, std::size_t size) noexcept;
// Constant-time equality of two equally long byte ranges (CRYPTO_memcmp).
bool secret_bytes_equal(const void* left, const void* right, std::size_t size) noexcept;

template <std::size_t N> class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t, N> bytes)
    {
        for (std::size_t i = 0; i < N; ++i)
            m_bytes[i] = bytes[i];
    }
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes&) = default;
    SecretBytes(SecretBytes&& other) noexcept
        : m_bytes(other.m_bytes)
    {
        other.wipe();
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            m_bytes = other.m_bytes;
            other.wipe();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    static constexpr std::size_t size() { return N; }
    std::span<const std::uint8_t, N> bytes() const { return m_bytes; }
    std::span<std::uint8_t, N> mutable_bytes() { return m_bytes; }
    void wipe() noexcept { wipe_secret(m_bytes.data(), N); }

    friend bool operator==(const SecretBytes& left, const SecretBytes& right)
    {
        return secret_bytes_equal(left.m_bytes.data(), right.m_bytes.data(), N);
    }

private:
    std::array<std::uint8_t, N> m_bytes {};
};

// Text that holds a secret (a key's base64url form), wiped on destruction.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text)
        : m_text(std::move(text))
    {
    }
    SecretText(const SecretText&) = default;
    SecretText& operator=(const SecretText& other)
    {
        if (this != &other) {
            wipe();
            m_text = other.m_text;
        }
        return *this;
    }
    SecretText(SecretText&& other) noexcept
        : m_text(std::move(other.m_text))
    {
        other.wipe();
    }
    SecretText& operator=(SecretText&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    void wipe() noexcept
    {
        wipe_secret(m_text.data(), m_text.size());
        m_text.clear();
    }

    friend bool operator==(const SecretText& left, const SecretText& right)
    {
        return left.m_text.size() == right.m_text.size()
            && secret_bytes_equal(left.m_text.data(), right.m_text.data(), left.m_text.size());
    }

private:
    std::string m_text;
};

} // namespace velmora::model
