// Reading a picture-sized byte field: every picture and clipboard image travels as an array of
// small integers, one or two bytes per byte. The baseline is a memcpy of the same bytes.

#include "protocol/wire/wire_message.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t field_size = std::size_t { 1 } << 20;

// Bytes spread like compressed image data: half of them 128 or more, so written two bytes each.
std::vector<std::uint8_t> picture_bytes()
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(field_size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

void wire_decode_bytes(benchmark::State& state)
{
    velmora::protocol::VideoFrameMessage frame;
    frame.lease_id = "lease";
    frame.target_device_id = "target";
    frame.width = 1920;
    frame.height = 1080;
    frame.jpeg = picture_bytes();
    const auto message = velmora::protocol::encode_wire_message(frame).value();
    for (auto _ : state) {
        auto decoded = velmora::protocol::decode_wire_message(message);
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * field_size));
}
BENCHMARK(wire_decode_bytes);

void wire_decode_bytes_baseline(benchmark::State& state)
{
    const auto source = picture_bytes();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(field_size);
        std::memcpy(copy.data(), source.data(), field_size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * field_size));
}
BENCHMARK(wire_decode_bytes_baseline);

} // namespace
