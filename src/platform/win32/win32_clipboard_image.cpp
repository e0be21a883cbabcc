#include "platform/win32/win32_clipboard_image.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace velmora::platform::win32 {

namespace {

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t bi_alphabitfields = 6;
constexpr std::size_t info_header_size = 40;
constexpr std::size_t v4_header_size = 108;
constexpr std::size_t v5_header_size = 124;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_u32_big(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8)
        | (static_cast<std::uint32_t>(bytes[at + 2]) << 16)
        | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t get_u32_big(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16)
        | (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | static_cast<std::uint32_t>(bytes[at + 3]);
}

// One channel under a bit-field mask, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    std::uint32_t value = (pixel & mask) >> shift;
    if (width >= 8) return static_cast<std::uint8_t>(value >> (width - 8));
    const std::uint32_t top = (1U << width) - 1;
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

std::array<std::uint32_t, 256> crc_table()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    static const auto table = crc_table();
    std::uint32_t c = 0xFFFFFFFFU;
    for (std::uint8_t byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data)
{
    put_u32_big(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32_big(out, crc32(std::span(out).subspan(crc_start)));
}

} // namespace

std::vector<std::uint8_t> dib_from_rgba(const RgbaImage& image)
{
    std::vector<std::uint8_t> dib;
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    dib.reserve(info_header_size + row_bytes * image.height);
    put_u32(dib, info_header_size);
    put_u32(dib, image.width);
    put_u32(dib, image.height); // positive: rows bottom up, as every reader expects
    put_u16(dib, 1);
    put_u16(dib, 32);
    put_u32(dib, bi_rgb);
    put_u32(dib, static_cast<std::uint32_t>(row_bytes * image.height));
    put_u32(dib, 0);
    put_u32(dib, 0);
    put_u32(dib, 0);
    put_u32(dib, 0);
    for (std::uint32_t row = image.height; row-- > 0;) {
        const std::uint8_t* in = image.rgba.data() + row * row_bytes;
        for (std::uint32_t column = 0; column < image.width; ++column, in += 4) {
            dib.push_back(in[2]);
            dib.push_back(in[1]);
            dib.push_back(in[0]);
            dib.push_back(in[3]);
        }
    }
    return dib;
}

Result<RgbaImage> rgba_from_dib(std::span<const std::uint8_t> dib, std::uint64_t max_pixels)
{
    if (dib.size() < info_header_size) return fail("the clipboard bitmap is shorter than its header");
    const std::uint32_t header_size = get_u32(dib, 0);
    if (header_size != info_header_size && header_size != v4_header_size && header_size != v5_header_size)
        return fail_format("the clipboard bitmap has an unknown header of {} bytes", header_size);
    if (dib.size() < header_size) return fail("the clipboard bitmap is shorter than its header");
    const auto width = static_cast<std::int32_t>(get_u32(dib, 4));
    const auto height = static_cast<std::int32_t>(get_u32(dib, 8));
    const std::uint16_t bits = get_u16(dib, 14);
    const std::uint32_t compression = get_u32(dib, 16);
    const std::uint32_t colours_used = get_u32(dib, 32);
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
        return fail("the clipboard bitmap has no pixels");
    if (bits != 24 && bits != 32) return fail_format("the clipboard bitmap has {} bits a pixel", bits);
    const bool top_down = height < 0;
    const auto rows = static_cast<std::uint32_t>(top_down ? -static_cast<std::int64_t>(height) : height);
    const auto columns = static_cast<std::uint32_t>(width);
    if (static_cast<std::uint64_t>(rows) * columns > max_pixels)
        return fail_format("the clipboard bitmap of {} x {} is over the size limit", columns, rows);

    std::uint32_t red = 0x00FF0000;
    std::uint32_t green = 0x0000FF00;
    std::uint32_t blue = 0x000000FF;
    std::uint32_t alpha = bits == 32 ? 0xFF000000 : 0;
    std::size_t masks_after_header = 0;
    if (compression == bi_bitfields || compression == bi_alphabitfields) {
        if (bits != 32) return fail("the clipboard bitmap has bit fields on 24-bit pixels");
        std::size_t at = info_header_size;
        if (header_size == info_header_size) masks_after_header = compression == bi_alphabitfields ? 16 : 12;
        if (dib.size() < at + 12) return fail("the clipboard bitmap is shorter than its masks");
        red = get_u32(dib, at);
        green = get_u32(dib, at + 4);
        blue = get_u32(dib, at + 8);
        // A plain header carries alpha only in the four-mask form; the larger headers always do.
        if (header_size != info_header_size || compression == bi_alphabitfields) {
            if (dib.size() < at + 16) return fail("the clipboard bitmap is shorter than its masks");
            alpha = get_u32(dib, at + 12);
        } else {
            alpha = 0;
        }
    } else if (compression != bi_rgb) {
        return fail_format("the clipboard bitmap is compressed (method {})", compression);
    }

    const std::uint64_t stride = ((static_cast<std::uint64_t>(columns) * bits + 31) / 32) * 4;
    const std::uint64_t offset
        = header_size + masks_after_header + static_cast<std::uint64_t>(colours_used) * 4;
    if (offset > dib.size() || (dib.size() - offset) / stride < rows)
        return fail("the clipboard bitmap is shorter than its pixels");

    RgbaImage image;
    image.width = columns;
    image.height = rows;
    image.rgba.resize(static_cast<std::size_t>(columns) * rows * 4);
    bool any_alpha = false;
    const std::size_t bytes_per_pixel = bits / 8;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint32_t source_row = top_down ? row : rows - 1 - row;
        const std::uint8_t* in = dib.data() + offset + source_row * stride;
        std::uint8_t* out = image.rgba.data() + static_cast<std::size_t>(row) * columns * 4;
        for (std::uint32_t column = 0; column < columns; ++column, in += bytes_per_pixel, out += 4) {
            std::uint32_t pixel = in[0] | (in[1] << 8) | (in[2] << 16);
            if (bits == 32) pixel |= static_cast<std::uint32_t>(in[3]) << 24;
            out[0] = channel(pixel, red);
            out[1] = channel(pixel, green);
            out[2] = channel(pixel, blue);
            out[3] = alpha == 0 ? 255 : channel(pixel, alpha);
            any_alpha = any_alpha || out[3] != 0;
        }
    }
    if (!any_alpha)
        for (std::size_t at = 3; at < image.rgba.size(); at += 4)
            image.rgba[at] = 255;
    return image;
}

std::vector<std::uint8_t> png_from_rgba(const RgbaImage& image)
{
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4 + 1;
    // The zlib stream: a header, stored blocks of at most 65,535 bytes, the Adler-32 sum.
    std::vector<std::uint8_t> raw;
    raw.reserve(row_bytes * image.height);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        raw.push_back(0); // no filter
        const auto* in = image.rgba.data() + static_cast<std::size_t>(row) * image.width * 4;
        raw.insert(raw.end(), in, in + static_cast<std::size_t>(image.width) * 4);
    }
    constexpr std::size_t block_max = 65535;
    std::vector<std::uint8_t> zlib;
    zlib.reserve(raw.size() + raw.size() / block_max * 5 + 16);
    zlib.push_back(0x78);
    zlib.push_back(0x01);
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(block_max, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        put_u16(zlib, static_cast<std::uint16_t>(length));
        put_u16(zlib, static_cast<std::uint16_t>(~length));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
            raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_u32_big(zlib, (b << 16) | a);

    std::vector<std::uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    png.reserve(zlib.size() + zlib.size() / (1 << 20) * 12 + 64);
    std::vector<std::uint8_t> header;
    put_u32_big(header, image.width);
    put_u32_big(header, image.height);
    header.insert(header.end(), { 8, 6, 0, 0, 0 }); // 8 bits, RGBA, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    // Chunks of a megabyte, so no reader meets one larger than it expects.
    constexpr std::size_t chunk_max = 1 << 20;
    for (std::size_t from = 0; from < zlib.size(); from += chunk_max)
        put_chunk(png, "IDAT", std::span(zlib).subspan(from, std::min(chunk_max, zlib.size() - from)));
    put_chunk(png, "IEND", {});
    return png;
}

std::size_t png_length(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint64_t length = get_u32_big(bytes, at);
        const bool end = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
        const std::uint64_t next = at + 12 + length;
        if (next > bytes.size()) break;
        if (end) return static_cast<std::size_t>(next);
        at = static_cast<std::size_t>(next);
    }
    return bytes.size();
}

} // namespace velmora::platform::win32
