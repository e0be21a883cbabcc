#pragma once
// Decoding the JPEGs under test with libjpeg-turbo.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <turbojpeg.h>
#include <vector>

namespace velmora::video::testing {

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // The colour at (x, y).
    std::array<int, 3> at(int x, int y) const
    {
        const std::size_t index = (static_cast<std::size_t>(y) * width + x) * 3;
        return { rgb[index], rgb[index + 1], rgb[index + 2] };
    }
};

inline std::optional<DecodedJpeg> decode_jpeg(const std::vector<std::uint8_t>& jpeg)
{
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colour_space = 0;
    if (tjDecompressHeader3(
            decoder.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colour_space)
        != 0)
        return std::nullopt;
    DecodedJpeg decoded { width, height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3) };
    if (tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), decoded.rgb.data(), width, width * 3, height,
            TJPF_RGB, 0)
        != 0)
        return std::nullopt;
    return decoded;
}

} // namespace velmora::video::testing
