#pragma once
// The source of random bytes, injected wherever keys, ids or random choices are made, so
// tests can pin them.

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `bytes` completely. Never fails: a source that cannot deliver ends the process
    // rather than hand out predictable bytes.
    virtual void fill(std::span<std::uint8_t> bytes) = 0;
};

// The operating system's CSPRNG through OpenSSL's RAND_bytes. Thread-safe.
class OpenSslRandom final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> bytes) override;
};

// The process-wide production source.
RandomSource& system_random();

// Deterministic bytes from a 64-bit seed (splitmix64), the same on every platform. Tests
// only; not thread-safe.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed)
        : m_state(seed)
    {
    }
    void fill(std::span<std::uint8_t> bytes) override;

private:
    std::uint64_t next();
    std::uint64_t m_state;
};

template <std::size_t N> std::array<std::uint8_t, N> random_bytes(RandomSource& random)
{
    std::array<std::uint8_t, N> bytes {};
    random.fill(bytes);
    return bytes;
}

std::uint64_t random_u64(RandomSource& random);

// A uniformly distributed value in [0, bound), without modulo bias. `bound` must be > 0.
std::uint64_t random_below(RandomSource& random, std::uint64_t bound);

} // namespace velmora
