#pragma once
// A picture in memory: 4 bytes per pixel in R, G, B, A order, rows top to bottom, no padding.

#include <cstdint>
#include <vector>

namespace velmora::platform {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

} // namespace velmora::platform
