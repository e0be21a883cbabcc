#pragma once
// PNG decoding and encoding through libpng.

#include "base/error.hpp"
#include "clipboard/clipboard_config.hpp"
#include "platform/rgba_image.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::clipboard {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the header alone: refuses data that is not a PNG or declares a picture beyond the
// configured side and pixel limits. Takes no pixel memory.
Result<PngSize> inspect_png(std::span<const std::uint8_t> png, const ClipboardConfig& config = {});

// Decodes to RGBA. Refuses what inspect_png refuses, a picture beyond the decode budget (before
// any pixel memory is taken), and damaged data.
Result<platform::RgbaImage> decode_png(std::span<const std::uint8_t> png, const ClipboardConfig& config = {});

Result<std::vector<std::uint8_t>> encode_png(const platform::RgbaImage& image);

} // namespace velmora::clipboard
