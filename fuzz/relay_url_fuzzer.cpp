// Fuzz target: any text as a relay URL, through validate_relay_url.
//
// An accepted URL must validate again to itself: the serialised form is a fixed point, as the
// standard's parser guarantees for the special schemes.

#include "relay/relay_url.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::relay;
    auto validated = validate_relay_url(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!validated) {
        if (validated.error().message().empty()) std::abort();
        return 0;
    }
    auto again = validate_relay_url(validated->url);
    if (!again || *again != *validated) std::abort();
    return 0;
}
