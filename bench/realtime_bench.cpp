// One pointer move on the real-time stream: encoding and decoding the 96-byte Realtime
// message, which happens for every move the sender forwards. The encoder writes into one buffer
// kept from event to event, as the stream's sender does. The baseline copies the same 96 bytes,
// the least any transport does with them.

#include "allocation_count.hpp"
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
    std::vector<std::uint8_t> bytes;
    if (!velmora::protocol::encode_wire_message_into(message, bytes)) {
        state.SkipWithError("encode failed");
        return;
    }
    allocation_tracking::allocations = 0;
    for (auto _ : state) {
        allocation_tracking::counting = true;
        auto encoded = velmora::protocol::encode_wire_message_into(message, bytes);
        auto decoded = velmora::protocol::decode_wire_message(bytes);
        allocation_tracking::counting = false;
        if (!encoded || bytes.size() != 96) state.SkipWithError("encode failed");
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["allocations_per_event"] = static_cast<double>(allocation_tracking::allocations)
        / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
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
