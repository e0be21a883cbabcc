#pragma once
// Pictures in the clipboard's forms: device-independent bitmaps (CF_DIB, CF_DIBV5) and PNG.
// Pure byte work, so it is tested without a clipboard.

#include "base/error.hpp"
#include "platform/rgba_image.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::platform::win32 {

// A CF_DIB entry: a BITMAPINFOHEADER and 32-bit rows bottom up, blue, green, red, alpha.
std::vector<std::uint8_t> dib_from_rgba(const RgbaImage& image);

// Reads CF_DIB or CF_DIBV5 entries of 24 or 32 bits a pixel (plain or with bit-field masks),
// bottom-up or top-down. A 32-bit picture whose alpha is zero everywhere is taken as opaque:
// most programs leave that byte unset. Refuses palettes, compression, damaged headers and
// pictures over `max_pixels`.
Result<RgbaImage> rgba_from_dib(std::span<const std::uint8_t> dib, std::uint64_t max_pixels);

// A valid PNG of the picture with its data stored, not compressed: a clipboard picture that
// came only as a bitmap is sent on as PNG without a codec library.
std::vector<std::uint8_t> png_from_rgba(const RgbaImage& image);

// The length of the PNG at the start of `bytes`, through its IEND chunk (the clipboard rounds
// its memory up); the whole length when no IEND is found.
std::size_t png_length(std::span<const std::uint8_t> bytes);

} // namespace velmora::platform::win32
