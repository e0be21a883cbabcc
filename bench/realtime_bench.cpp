// One pointer move on the real-time stream: encoding and decoding the 96-byte Realtime
// message, which happens for every move the sender forwards. The baseline copies the same 96
// bytes, the least any transport does with them.

#include "protocol/wire/wire_message.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

velmora::protocol::WireMessage pointer_message()
{
    velmora::model::DatagramPayload payload;
    for (std::size_t i = 0; i < payload.session_id.size(); ++i)
        payload.session_id[i] = static_cast<std::uint8_t>(i);
    payload.sequence = 5;
    payload.event = velmora::model::RemoteInput { velmora::model::PointerInput { 0.5, 0.25 } };
    return payload;
}

void realtime_roundtrip(benchmark::State& state)
{
    const auto message = pointer_message();
    for (auto _ : state) {
        auto bytes = velmora::protocol::encode_wire_message(message);
        if (!bytes || bytes->size() != 96) state.SkipWithError("encode failed");
        auto decoded = velmora::protocol::decode_wire_message(*bytes);
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(realtime_roundtrip);

void realtime_roundtrip_baseline(benchmark::State& state)
{
    const auto source = velmora::protocol::encode_wire_message(pointer_message()).value();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(realtime_roundtrip_baseline);

} // namespace
