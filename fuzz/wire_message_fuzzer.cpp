// Fuzz target: any bytes a peer may send, through decode_wire_message.
//
// Every input must give a message or an error without a crash, a sanitizer report or unbounded
// work. A message that is accepted must have a canonical form that reads back to itself.

#include "protocol/wire/wire_message.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::protocol;
    auto decoded = decode_wire_message_detailed(std::span<const std::uint8_t>(data, size));
    if (!decoded) {
        if (decoded.error().message.empty()) std::abort();
        return 0;
    }
    auto canonical = encode_wire_message(*decoded);
    if (!canonical) std::abort();
    auto again = decode_wire_message_detailed(*canonical);
    if (!again) std::abort();
    auto twice = encode_wire_message(*again);
    if (!twice || *twice != *canonical) std::abort();
    return 0;
}
