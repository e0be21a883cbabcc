#include "clipboard/png_image.hpp"

#include <png.h>

namespace velmora::clipboard {

namespace {

// png_image keeps libpng's own state in `opaque`; freed on every path.
class PngImage {
public:
    PngImage() { m_image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&m_image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    png_image* get() { return &m_image; }
    std::string message() const { return m_image.message; }

private:
    png_image m_image {};
};

} // namespace

namespace {

Result<PngSize> begin_read(PngImage& image, std::span<const std::uint8_t> png, const ClipboardConfig& config)
{
    if (!png_image_begin_read_from_memory(image.get(), png.data(), png.size()))
        return fail(Error::from_text(image.message()).context("the image is not a readable PNG"));
    const std::uint32_t width = image.get()->width;
    const std::uint32_t height = image.get()->height;
    if (width == 0 || height == 0 || width > config.max_image_side || height > config.max_image_side
        || std::uint64_t { width } * height > config.max_image_pixels)
        return fail_format("the PNG picture of {} x {} pixels is too large", width, height);
    return PngSize { width, height };
}

} // namespace

Result<PngSize> inspect_png(std::span<const std::uint8_t> png, const ClipboardConfig& config)
{
    PngImage image;
    return begin_read(image, png, config);
}

Result<platform::RgbaImage> decode_png(std::span<const std::uint8_t> png, const ClipboardConfig& config)
{
    PngImage image;
    VELMORA_TRY_ASSIGN(auto size, begin_read(image, png, config));
    if (std::uint64_t { size.width } * size.height > config.max_decode_pixels)
        return fail_format("the PNG picture of {} x {} pixels is beyond the decode budget of {} pixels",
            size.width, size.height, config.max_decode_pixels);
    image.get()->format = PNG_FORMAT_RGBA;
    platform::RgbaImage decoded;
    decoded.width = size.width;
    decoded.height = size.height;
    decoded.rgba.resize(PNG_IMAGE_SIZE(*image.get()));
    if (!png_image_finish_read(image.get(), nullptr, decoded.rgba.data(), 0, nullptr))
        return fail(Error::from_text(image.message()).context("the PNG could not be decoded"));
    return decoded;
}

Result<std::vector<std::uint8_t>> encode_png(const platform::RgbaImage& picture)
{
    if (picture.rgba.size() < std::size_t { picture.width } * picture.height * 4)
        return fail("the picture is smaller than its size says");
    PngImage image;
    image.get()->width = picture.width;
    image.get()->height = picture.height;
    image.get()->format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(image.get(), nullptr, &size, 0, picture.rgba.data(), 0, nullptr))
        return fail(Error::from_text(image.message()).context("the picture could not be encoded as PNG"));
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(image.get(), png.data(), &size, 0, picture.rgba.data(), 0, nullptr))
        return fail(Error::from_text(image.message()).context("the picture could not be encoded as PNG"));
    png.resize(size);
    return png;
}

} // namespace velmora::clipboard
