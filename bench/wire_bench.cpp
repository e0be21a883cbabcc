// Reading a picture-sized byte field: every picture and clipboard image travels as an array of
// small integers, one or two bytes per byte. The baseline is a memcpy of the same bytes.
//
// Reading a long list of records: a group sync of a group with many members, in the form peers
// write it. The baseline skips the same message without building anything.

#include "protocol/wire/msgpack_reader.hpp"
#include "protocol/wire/wire_message.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fmt/format.h>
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

// Past the count whose records fit the up-front reservation, so the list takes the long path.
constexpr std::size_t member_count = 32 * 1024;

std::vector<std::uint8_t> group_sync_bytes()
{
    velmora::protocol::GroupSyncMessage sync;
    sync.package.group.id = "group";
    sync.package.group.name = "office";
    sync.package.secret.assign(32, 0xa5);
    auto& members = sync.package.group.members;
    members.reserve(member_count);
    for (std::size_t i = 0; i < member_count; ++i) {
        velmora::model::GroupMember member;
        member.id = fmt::format("{:024x}", i * 2654435761u);
        member.name = fmt::format("desk-{}", i);
        member.platform = velmora::model::Platform::Linux;
        member.publicKey = fmt::format("{:043}", i);
        member.online = i % 2 == 0;
        member.lastSeenMs = 1'700'000'000'000 + i;
        members.push_back(std::move(member));
    }
    return velmora::protocol::encode_wire_message(sync).value();
}

void wire_decode_record_list(benchmark::State& state)
{
    const auto message = group_sync_bytes();
    for (auto _ : state) {
        auto decoded = velmora::protocol::decode_wire_message(message);
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * member_count));
}
BENCHMARK(wire_decode_record_list);

void wire_decode_record_list_baseline(benchmark::State& state)
{
    const auto message = group_sync_bytes();
    for (auto _ : state) {
        velmora::protocol::MsgpackReader reader(message);
        if (!reader.skip_value()) state.SkipWithError("skip failed");
        benchmark::DoNotOptimize(reader.consumed());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * member_count));
}
BENCHMARK(wire_decode_record_list_baseline);

} // namespace
