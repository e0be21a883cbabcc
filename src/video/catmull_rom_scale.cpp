#include "video/catmull_rom_scale.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::video {

namespace {

// Weights in fixed point: 14 fraction bits leave room for sums of many taps in 32 bits.
constexpr int weight_bits = 14;
constexpr int weight_one = 1 << weight_bits;

double catmull_rom(double x)
{
    x = std::abs(x);
    if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
    if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
    return 0.0;
}

// For each output position: the first source index and the weights of the taps from there.
struct Contributions {
    std::vector<std::uint32_t> first;
    std::vector<std::int32_t> weights; // `taps` per output position
    std::uint32_t taps = 0;
};

Contributions contributions(std::uint32_t in_size, std::uint32_t out_size)
{
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(scale, 1.0);
    const double support = 2.0 * stretch;
    Contributions result;
    result.taps = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1, in_size);
    result.first.resize(out_size);
    result.weights.assign(static_cast<std::size_t>(out_size) * result.taps, 0);
    std::vector<double> raw(result.taps);
    for (std::uint32_t out = 0; out < out_size; ++out) {
        const double centre = (out + 0.5) * scale;
        std::int64_t start = static_cast<std::int64_t>(std::floor(centre - support + 0.5));
        start = std::clamp<std::int64_t>(start, 0, std::int64_t { in_size } - result.taps);
        result.first[out] = static_cast<std::uint32_t>(start);
        double sum = 0;
        for (std::uint32_t tap = 0; tap < result.taps; ++tap) {
            raw[tap] = catmull_rom((start + tap + 0.5 - centre) / stretch);
            sum += raw[tap];
        }
        // Normalised so flat areas stay exactly flat; the rounding error goes to the largest tap.
        std::int32_t total = 0;
        std::uint32_t largest = 0;
        for (std::uint32_t tap = 0; tap < result.taps; ++tap) {
            const auto weight = static_cast<std::int32_t>(std::lround(raw[tap] / sum * weight_one));
            result.weights[static_cast<std::size_t>(out) * result.taps + tap] = weight;
            total += weight;
            if (raw[tap] > raw[largest]) largest = tap;
        }
        result.weights[static_cast<std::size_t>(out) * result.taps + largest] += weight_one - total;
    }
    return result;
}

std::uint8_t clamp_pixel(std::int32_t accumulated)
{
    return static_cast<std::uint8_t>(std::clamp((accumulated + weight_one / 2) >> weight_bits, 0, 255));
}

} // namespace

void scale_catmull_rom(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::uint32_t out_width, std::uint32_t out_height, ScaleBuffers& buffers)
{
    const Contributions columns = contributions(width, out_width);
    const Contributions rows = contributions(height, out_height);

    // Horizontal pass first: the vertical pass then works on the narrower picture.
    const std::size_t mid_stride = std::size_t { out_width } * 4;
    std::vector<std::uint8_t>& middle = buffers.middle;
    middle.resize(mid_stride * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba.data() + std::size_t { y } * width * 4;
        std::uint8_t* out = middle.data() + y * mid_stride;
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const std::int32_t* weights = columns.weights.data() + std::size_t { x } * columns.taps;
            const std::uint8_t* source = in + std::size_t { columns.first[x] } * 4;
            // All four bytes at once keeps the loop in vector registers; the fourth is dropped.
            std::int32_t sums[4] = { 0, 0, 0, 0 };
            for (std::uint32_t tap = 0; tap < columns.taps; ++tap)
                for (int channel = 0; channel < 4; ++channel)
                    sums[channel] += weights[tap] * source[tap * 4 + channel];
            out[x * 4] = clamp_pixel(sums[0]);
            out[x * 4 + 1] = clamp_pixel(sums[1]);
            out[x * 4 + 2] = clamp_pixel(sums[2]);
            out[x * 4 + 3] = 255;
        }
    }

    std::vector<std::uint8_t>& result = buffers.out;
    result.resize(mid_stride * out_height);
    std::vector<std::int32_t>& accumulator = buffers.accumulator;
    accumulator.resize(mid_stride);
    for (std::uint32_t y = 0; y < out_height; ++y) {
        std::ranges::fill(accumulator, 0);
        const std::int32_t* weights = rows.weights.data() + std::size_t { y } * rows.taps;
        for (std::uint32_t tap = 0; tap < rows.taps; ++tap) {
            const std::uint8_t* source = middle.data() + (rows.first[y] + tap) * mid_stride;
            const std::int32_t weight = weights[tap];
            for (std::size_t index = 0; index < mid_stride; ++index)
                accumulator[index] += weight * source[index];
        }
        std::uint8_t* out = result.data() + y * mid_stride;
        for (std::size_t index = 0; index < mid_stride; ++index)
            out[index] = clamp_pixel(accumulator[index]);
    }
}

} // namespace velmora::video
