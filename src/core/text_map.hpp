#pragma once
// Seeded hashing for tables keyed by texts other computers choose.

#include "base/random.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora::core {

struct SeededTextHash {
    using is_transparent = void;
    std::uint64_t seed = 0;
    std::size_t operator()(std::string_view text) const noexcept;
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, SeededTextHash, std::equal_to<>>;

// An empty table whose hash seed comes from `random`.
template <typename Value> TextMap<Value> seeded_map(RandomSource& random)
{
    return TextMap<Value>(0, SeededTextHash { random_u64(random) });
}

} // namespace velmora::core
