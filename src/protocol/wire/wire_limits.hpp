#pragma once
// Limits of the MessagePack reader: what one decoding call may spend at most. Any peer that
// completes a handshake reaches the reader before any trust check, so these bound the work and
// memory a hostile message can cost.

#include <cstddef>
#include <cstdint>

namespace velmora::protocol {

struct WireLimits {
    // Containers open at once, the message body included; entering one when a single level is
    // left fails, so at most nesting_budget - 1 are open.
    std::uint16_t nesting_budget = 1024;
    // Room reserved ahead for a list or byte sequence from its declared count alone. A longer
    // list is first counted over the input and reserved for what it is found to hold; a longer
    // byte sequence grows as its elements actually arrive.
    std::size_t max_reserve_bytes = std::size_t { 1 } << 20;
};

} // namespace velmora::protocol
