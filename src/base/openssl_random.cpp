#include "base/random.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>

namespace velmora {

void OpenSslRandom::fill(std::span<std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
        if (RAND_bytes(bytes.data(), static_cast<int>(chunk)) != 1) {
            // Keys and secrets come from here; continuing with anything else would be worse
            // than stopping.
            std::fputs("velmora: the system random generator failed\n", stderr);
            std::abort();
        }
        bytes = bytes.subspan(chunk);
    }
}

RandomSource& system_random()
{
    static OpenSslRandom source;
    return source;
}

} // namespace velmora
