#pragma once
// The clipboard's limits.

#include <cstdint>

namespace velmora::clipboard {

struct ClipboardConfig {
    // A received PNG may declare any size in a few bytes; pictures beyond these are refused
    // before any pixel memory is taken.
    std::uint32_t max_image_side = 16384;
    std::uint64_t max_image_pixels = std::uint64_t { 1 } << 28;
};

} // namespace velmora::clipboard
