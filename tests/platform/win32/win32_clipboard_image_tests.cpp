#include "platform/win32/win32_clipboard_image.hpp"
#include "support/dib_builder.hpp"

#include <cstring>
#include <gtest/gtest.h>

namespace velmora::platform::win32 {
namespace {

using testing::build_dib;
using testing::DibSpec;

RgbaImage picture(std::uint32_t width, std::uint32_t height, bool with_alpha = true)
{
    RgbaImage image { width, height, {} };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.rgba.insert(image.rgba.end(),
                { static_cast<std::uint8_t>(x * 40 + 1), static_cast<std::uint8_t>(y * 50 + 2),
                    static_cast<std::uint8_t>(x + y * 3),
                    static_cast<std::uint8_t>(with_alpha ? 100 + x : 255) });
    return image;
}

RgbaImage opaque(RgbaImage image)
{
    for (std::size_t at = 3; at < image.rgba.size(); at += 4)
        image.rgba[at] = 255;
    return image;
}

TEST(Win32ClipboardImage, ReadsTheBitmapFormsProgramsWrite)
{
    const RgbaImage image = picture(3, 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        RgbaImage expected;
    };
    const std::vector<Case> cases {
        { "our own entry", dib_from_rgba(image), image },
        { "32-bit bottom-up", build_dib(image, {}), image },
        { "32-bit top-down", build_dib(image, { .top_down = true }), image },
        { "24-bit rows padded to four bytes", build_dib(image, { .bits = 24 }), opaque(image) },
        { "32-bit with its alpha byte unset", build_dib(image, { .alpha_zero = true }), opaque(image) },
        { "bit fields after a plain header", build_dib(image, { .compression = 3 }), opaque(image) },
        { "bit fields in a version-5 header", build_dib(image, { .header_size = 124, .compression = 3 }),
            image },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = rgba_from_dib(test.bytes, 1000);
        ASSERT_TRUE(read) << read.error().chain_text();
        EXPECT_EQ(*read, test.expected);
    }
}

TEST(Win32ClipboardImage, RefusesBitmapsItCannotRead)
{
    const RgbaImage image = picture(4, 4);
    auto short_of_pixels = build_dib(image, {});
    short_of_pixels.pop_back();
    auto palette = build_dib(image, {});
    palette[14] = 8;
    auto compressed = build_dib(image, {});
    compressed[16] = 1; // run-length
    auto unknown_header = build_dib(image, {});
    unknown_header[0] = 12;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases {
        { "shorter than its pixels", short_of_pixels },
        { "a palette", palette },
        { "compressed", compressed },
        { "an old header", unknown_header },
        { "shorter than a header", std::vector<std::uint8_t>(20, 0) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(rgba_from_dib(test.bytes, 1000));
    }
    EXPECT_FALSE(rgba_from_dib(build_dib(image, {}), 15)) << "16 pixels over a limit of 15";
}

std::uint32_t big_endian(const std::uint8_t* p)
{
    return (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16) | (std::uint32_t { p[2] } << 8)
        | p[3];
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t c = 0xFFFFFFFFU;
    for (std::size_t index = 0; index < length; ++index) {
        c ^= data[index];
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFU;
}

// Reads a PNG whose data is stored (the only form the encoder writes), checking every CRC.
RgbaImage read_stored_png(const std::vector<std::uint8_t>& png)
{
    const std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
    RgbaImage image;
    std::vector<std::uint8_t> zlib;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big_endian(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        EXPECT_EQ(crc32(&png[at + 4], length + 4), big_endian(&png[at + 8 + length])) << type;
        if (type == "IHDR") {
            image.width = big_endian(&png[at + 8]);
            image.height = big_endian(&png[at + 12]);
            EXPECT_EQ(png[at + 16], 8);
            EXPECT_EQ(png[at + 17], 6);
        }
        if (type == "IDAT") zlib.insert(zlib.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    std::vector<std::uint8_t> raw;
    for (std::size_t at = 2; at + 5 <= zlib.size() - 4;) {
        const std::size_t length = zlib[at + 1] | (zlib[at + 2] << 8);
        raw.insert(raw.end(), &zlib[at + 5], &zlib[at + 5 + length]);
        const bool last = (zlib[at] & 1) != 0;
        at += 5 + length;
        if (last) break;
    }
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(big_endian(&zlib[zlib.size() - 4]), (b << 16) | a);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint8_t* line = raw.data() + row * (image.width * 4 + 1);
        EXPECT_EQ(line[0], 0) << "filter";
        image.rgba.insert(image.rgba.end(), line + 1, line + 1 + image.width * 4);
    }
    return image;
}

TEST(Win32ClipboardImage, EncodesPngsThatHoldThePicture)
{
    // 200 x 100 takes more than one stored block of 65,535 bytes.
    for (const RgbaImage& image : { picture(1, 1), picture(5, 3), picture(200, 100) }) {
        SCOPED_TRACE(image.width);
        const auto png = png_from_rgba(image);
        EXPECT_EQ(png_length(png), png.size());
        EXPECT_EQ(read_stored_png(png), image);
    }
}

TEST(Win32ClipboardImage, PngLengthEndsAfterIend)
{
    auto png = png_from_rgba(picture(2, 2));
    const std::size_t length = png.size();
    png.resize(length + 13, 0); // the clipboard's rounding
    EXPECT_EQ(png_length(png), length);
    const std::vector<std::uint8_t> not_png(10, 1);
    EXPECT_EQ(png_length(not_png), not_png.size());
}

} // namespace
} // namespace velmora::platform::win32
