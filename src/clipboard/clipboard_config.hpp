#pragma once
// The clipboard's limits.

#include <cstddef>
#include <cstdint>

namespace velmora::clipboard {

struct ClipboardConfig {
    // A received PNG may declare any size in a few bytes; pictures beyond these are refused
    // before any pixel memory is taken.
    std::uint32_t max_image_side = 16384;
    std::uint64_t max_image_pixels = std::uint64_t { 1 } << 28;
    // A decode to a bitmap, where a system needs one, takes 4 bytes a pixel: 32 Mpx is 128 MiB.
    // Beyond it the picture is still offered as PNG where the system takes PNG as it came.
    std::uint64_t max_decode_pixels = std::uint64_t { 1 } << 25;
    // A clipboard of this size or more gives the memory it took back to the system once it has
    // been applied or sent: the allocator would keep it for a copy that may never come.
    std::size_t return_memory_from_bytes = 64 * 1024;
};

} // namespace velmora::clipboard
