#include "jpeg_decode.hpp"
#include "video/preview_encoder.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace velmora::video {
namespace {

using model::VideoQuality;

// Left half red, right half blue, so scaling errors show as colour shifts.
std::vector<std::uint8_t> halves(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> rgba(std::size_t { width } * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = rgba.data() + (std::size_t { y } * width + x) * 4;
            const bool left = x < width / 2;
            pixel[0] = left ? 220 : 20;
            pixel[1] = 30;
            pixel[2] = left ? 20 : 220;
            pixel[3] = 0; // alpha must not matter
        }
    return rgba;
}

TEST(PreviewEncoder, ScalesDownOnlyPicturesWiderThanTheProfile)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        VideoQuality quality;
        PictureSize expected;
    };
    const std::vector<Case> cases {
        { 2560, 1440, VideoQuality::Balanced, { 1440, 810 } },
        { 2560, 1440, VideoQuality::Sharp, { 1920, 1080 } },
        { 1280, 1024, VideoQuality::Fastest, { 1120, 896 } },
        // Never scaled up, whatever the quality.
        { 1000, 700, VideoQuality::Fastest, { 1000, 700 } },
        { 1000, 700, VideoQuality::Sharp, { 1000, 700 } },
        // The height never drops to 0.
        { 100000, 1, VideoQuality::Fastest, { 1120, 1 } },
        // Only the width limits: a tall picture keeps its height.
        { 800, 5000, VideoQuality::Fastest, { 800, 5000 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        auto encoded
            = encode_preview_jpeg(halves(test.width, test.height), test.width, test.height, test.quality);
        ASSERT_TRUE(encoded) << encoded.error().chain_text();
        EXPECT_EQ((PictureSize { encoded->width, encoded->height }), test.expected);
        auto decoded = testing::decode_jpeg(encoded->jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, static_cast<int>(test.expected.width));
        EXPECT_EQ(decoded->height, static_cast<int>(test.expected.height));
    }
}

TEST(PreviewEncoder, ScaledPicturesKeepTheirColours)
{
    auto encoded = encode_preview_jpeg(halves(2560, 1440), 2560, 1440, VideoQuality::Balanced);
    ASSERT_TRUE(encoded);
    auto decoded = testing::decode_jpeg(encoded->jpeg);
    ASSERT_TRUE(decoded);
    auto close_to = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int channel = 0; channel < 3; ++channel)
            if (std::abs(got[channel] - want[channel]) > 12) return false;
        return true;
    };
    for (int y : { 0, 405, 809 }) {
        EXPECT_TRUE(close_to(decoded->at(100, y), { 220, 30, 20 })) << "left at row " << y;
        EXPECT_TRUE(close_to(decoded->at(1340, y), { 20, 30, 220 })) << "right at row " << y;
        EXPECT_TRUE(close_to(decoded->at(0, y), { 220, 30, 20 })) << "left edge at row " << y;
        EXPECT_TRUE(close_to(decoded->at(1439, y), { 20, 30, 220 })) << "right edge at row " << y;
    }
}

TEST(PreviewEncoder, HigherQualitiesGiveLargerJpegs)
{
    // Noise, so the quality setting decides the size.
    std::vector<std::uint8_t> noise(800 * 600 * 4);
    std::uint32_t state = 1;
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>((state = state * 1664525 + 1013904223) >> 24);
    auto fastest = encode_preview_jpeg(noise, 800, 600, VideoQuality::Fastest);
    auto balanced = encode_preview_jpeg(noise, 800, 600, VideoQuality::Balanced);
    auto sharp = encode_preview_jpeg(noise, 800, 600, VideoQuality::Sharp);
    ASSERT_TRUE(fastest && balanced && sharp);
    EXPECT_LT(fastest->jpeg.size(), balanced->jpeg.size());
    EXPECT_LT(balanced->jpeg.size(), sharp->jpeg.size());
}

// A stream's own buffers give the same JPEG as a one-off encode, and frames of one size after
// the first take no new memory for the scaled picture, the encoder or the JPEG.
TEST(PreviewEncoder, AStreamsBuffersGiveTheSameJpegsAndKeepTheirMemory)
{
    constexpr std::uint32_t width = 1920;
    constexpr std::uint32_t height = 1080;
    std::vector<std::vector<std::uint8_t>> pictures { halves(width, height), halves(width, height) };
    // The second picture differs, and compresses no worse, so its JPEG is of a like size.
    std::ranges::reverse(pictures[1]);
    for (const VideoQuality quality : { VideoQuality::Balanced, VideoQuality::Sharp }) {
        SCOPED_TRACE(static_cast<int>(quality));
        PreviewBuffers buffers;
        const std::uint8_t* scaled = nullptr;
        const std::uint8_t* jpeg = nullptr;
        for (std::size_t round = 0; round < 4; ++round) {
            const auto& picture = pictures[round % pictures.size()];
            auto size = encode_preview_jpeg_into(picture, width, height, quality, buffers);
            ASSERT_TRUE(size) << size.error().chain_text();
            auto alone = encode_preview_jpeg(picture, width, height, quality);
            ASSERT_TRUE(alone);
            EXPECT_EQ((PictureSize { alone->width, alone->height }), *size);
            EXPECT_TRUE(buffers.jpeg == alone->jpeg) << "round " << round;
            if (round == 0) {
                scaled = buffers.scale.out.data();
                jpeg = buffers.jpeg.data();
                continue;
            }
            EXPECT_EQ(buffers.scale.out.data(), scaled) << "round " << round;
            EXPECT_EQ(buffers.jpeg.data(), jpeg) << "round " << round;
        }
    }
}

TEST(EncodeCapturedFrame, RefusesBuffersSmallerThanTheFrame)
{
    RealtimeFrame frame { 1, halves(64, 32), 64, 32 };
    frame.rgba.pop_back();
    auto short_frame = encode_captured_frame(frame, VideoQuality::Balanced);
    ASSERT_FALSE(short_frame);
    EXPECT_EQ(short_frame.error().message(), "screen capture returned an invalid frame");

    RealtimeFrame huge { 1, {}, 0xFFFFFFFFu, 0xFFFFFFFFu };
    EXPECT_FALSE(encode_captured_frame(huge, VideoQuality::Balanced));

    // A longer buffer is fine: the excess is ignored.
    frame.rgba.resize(64 * 32 * 4 + 100);
    EXPECT_TRUE(encode_captured_frame(frame, VideoQuality::Balanced));
}

} // namespace
} // namespace velmora::video
