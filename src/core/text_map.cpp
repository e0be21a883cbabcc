#include "core/text_map.hpp"

namespace velmora::core {

std::size_t SeededTextHash::operator()(std::string_view text) const noexcept
{
    // FNV-1a over the seed and the text; the seed keeps other computers from choosing ids that
    // collide in our tables.
    std::uint64_t hash = 0xcbf29ce484222325ull ^ seed;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

} // namespace velmora::core
