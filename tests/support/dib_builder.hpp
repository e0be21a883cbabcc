#pragma once
// Device-independent bitmaps as other Windows programs put them on the clipboard, for the tests
// of the readers.

#include "platform/rgba_image.hpp"

#include <cstdint>
#include <vector>

namespace velmora::testing {

// A DIB as other programs write them.
struct DibSpec {
    std::uint32_t header_size = 40;
    std::uint16_t bits = 32;
    std::uint32_t compression = 0;
    bool top_down = false;
    bool alpha_zero = false; // 32-bit pixels whose fourth byte is left unset
};

inline void put_dib_field(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes = 4)
{
    for (int index = 0; index < bytes; ++index)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

inline std::vector<std::uint8_t> build_dib(const platform::RgbaImage& image, const DibSpec& spec)
{
    std::vector<std::uint8_t> out;
    put_dib_field(out, spec.header_size);
    put_dib_field(out, image.width);
    put_dib_field(out,
        spec.top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(image.height)) : image.height);
    put_dib_field(out, 1, 2);
    put_dib_field(out, spec.bits, 2);
    put_dib_field(out, spec.compression);
    for (int index = 0; index < 5; ++index)
        put_dib_field(out, 0);
    // Bit fields: red, green, blue (and alpha in the larger headers), with the channels stored
    // as red in the low byte to show that the masks are read, not assumed.
    if (spec.compression == 3) {
        put_dib_field(out, 0x000000FF);
        put_dib_field(out, 0x0000FF00);
        put_dib_field(out, 0x00FF0000);
        if (spec.header_size > 40) put_dib_field(out, 0xFF000000);
    }
    out.resize(spec.header_size + (spec.compression == 3 && spec.header_size == 40 ? 12 : 0), 0);
    const std::size_t stride = (image.width * spec.bits + 31) / 32 * 4;
    for (std::uint32_t step = 0; step < image.height; ++step) {
        const std::uint32_t row = spec.top_down ? step : image.height - 1 - step;
        std::vector<std::uint8_t> line;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.rgba.data() + (row * image.width + x) * 4;
            if (spec.compression == 3)
                line.insert(line.end(), { p[0], p[1], p[2], p[3] });
            else
                line.insert(line.end(), { p[2], p[1], p[0] });
            if (spec.bits == 32 && spec.compression != 3) line.push_back(spec.alpha_zero ? 0 : p[3]);
        }
        line.resize(stride, 0);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

} // namespace velmora::testing
