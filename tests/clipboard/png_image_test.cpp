#include "clipboard/png_image.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace velmora::clipboard {
namespace {

platform::RgbaImage gradient(std::uint32_t width, std::uint32_t height)
{
    platform::RgbaImage image { width, height, {} };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.rgba.insert(image.rgba.end(),
                { static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                    static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(200) });
    return image;
}

// A PNG whose header declares the given size over the pixels of a 1 x 1 picture.
std::vector<std::uint8_t> png_header_declaring(std::uint32_t width, std::uint32_t height)
{
    auto png = encode_png(gradient(1, 1));
    EXPECT_TRUE(png);
    std::vector<std::uint8_t> bytes = *png;
    for (int index = 0; index < 4; ++index) {
        bytes[16 + index] = static_cast<std::uint8_t>(width >> (24 - 8 * index));
        bytes[20 + index] = static_cast<std::uint8_t>(height >> (24 - 8 * index));
    }
    // The chunk's checksum covers its type and data (bytes 12 to 28).
    const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17));
    for (int index = 0; index < 4; ++index)
        bytes[29 + index] = static_cast<std::uint8_t>(crc >> (24 - 8 * index));
    return bytes;
}

TEST(PngImage, EncodedPicturesDecodeToTheSamePixels)
{
    const auto picture = gradient(37, 11);
    auto png = encode_png(picture);
    ASSERT_TRUE(png);
    auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded) << decoded.error().chain_text();
    EXPECT_EQ(*decoded, picture);
}

TEST(PngImage, RefusesDataThatIsNotAUsablePng)
{
    auto good = encode_png(gradient(64, 64));
    ASSERT_TRUE(good);
    struct Case {
        const char* reason;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Case> cases {
        { "empty", {} },
        { "not a PNG", { 'G', 'I', 'F', '8', '9', 'a', 0, 0 } },
        { "cut off after the header", std::vector<std::uint8_t>(good->begin(), good->begin() + 40) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        EXPECT_FALSE(decode_png(test.data));
    }
}

TEST(PngImage, RefusesPicturesBeyondTheLimitsFromTheHeaderAlone)
{
    // A few bytes that would need gigabytes to decode.
    for (auto [width, height] : { std::pair { 100000u, 100000u }, { 16385u, 1u }, { 16384u, 16384u + 1 } }) {
        SCOPED_TRACE(width);
        auto decoded = decode_png(png_header_declaring(width, height));
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().message().find("too large"), std::string::npos)
            << decoded.error().chain_text();
    }
}

} // namespace
} // namespace velmora::clipboard
