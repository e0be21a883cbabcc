#pragma once
// Downscaling of RGBA pictures with a Catmull-Rom (cubic, a = -0.5) filter widened by the
// scale factor, so every source pixel contributes. The alpha channel is not carried: the
// output's fourth byte is 255.

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::video {

// Working memory kept between pictures of one size: a frame a few megabytes large would
// otherwise cost fresh pages (and their zeroing) on every call.
struct ScaleBuffers {
    std::vector<std::uint8_t> middle;
    std::vector<std::int32_t> accumulator;
    std::vector<std::uint8_t> out;
};

// `rgba` holds at least width * height * 4 bytes; afterwards buffers.out holds exactly
// out_width * out_height * 4. Both output sizes are at least 1.
void scale_catmull_rom(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::uint32_t out_width, std::uint32_t out_height, ScaleBuffers& buffers);

} // namespace velmora::video
