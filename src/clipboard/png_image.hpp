#pragma once
// PNG decoding and encoding through libpng.

#include "base/error.hpp"
#include "clipboard/clipboard_config.hpp"
#include "platform/rgba_image.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::clipboard {

// Decodes to RGBA. Refuses data that is not a PNG, is damaged, or declares a picture beyond
// the configured side and pixel limits (checked from the header, before decoding).
Result<platform::RgbaImage> decode_png(std::span<const std::uint8_t> png, const ClipboardConfig& config = {});

Result<std::vector<std::uint8_t>> encode_png(const platform::RgbaImage& image);

} // namespace velmora::clipboard
