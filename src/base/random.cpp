#include "base/random.hpp"

#include <limits>

namespace velmora {

std::uint64_t SeededRandom::next()
{
    m_state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void SeededRandom::fill(std::span<std::uint8_t> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint64_t word = next();
        for (int b = 0; b < 8 && i < bytes.size(); ++b, ++i)
            bytes[i] = static_cast<std::uint8_t>(word >> (8 * b));
    }
}

std::uint64_t random_u64(RandomSource& random)
{
    auto bytes = random_bytes<8>(random);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        value |= std::uint64_t { bytes[i] } << (8 * i);
    return value;
}

std::uint64_t random_below(RandomSource& random, std::uint64_t bound)
{
    // Reject the top partial range so every residue is equally likely.
    std::uint64_t limit
        = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
    for (;;) {
        std::uint64_t value = random_u64(random);
        if (value < limit) return value % bound;
    }
}

} // namespace velmora
