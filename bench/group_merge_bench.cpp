// Merging a received group. group_merge folds one copy of a group of 256 members and 1,024
// tombstones into another that is one rename apart at the same revision, so the tie is broken
// by the canonical texts; group_merge_baseline writes both copies' canonical texts, the part of
// the merge no implementation can skip.

#include "base/random.hpp"
#include "core/group_merge.hpp"
#include "core/layout_placement.hpp"
#include "model/device_key.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;

model::GroupMember member_of(RandomSource& random, std::size_t index)
{
    auto pair = model::generate_device_keypair(random);
    model::GroupMember member;
    member.id = model::device_id_from_public_key(pair->public_key);
    member.publicKey = model::public_key_text(pair->public_key);
    member.name = "Computer " + std::to_string(index);
    member.platform = model::Platform::Windows;
    member.online = true;
    member.lastSeenMs = 0;
    return member;
}

struct Copies {
    model::GroupState local;
    model::GroupState received;
    model::GroupMember own;
};

const Copies& copies()
{
    static const Copies made = [] {
        SeededRandom random(7);
        Copies c;
        c.local = model::GroupState { .id = "group", .name = "Desk", .revision = 41 };
        for (std::size_t i = 0; i < 256; ++i)
            c.local.members.push_back(member_of(random, i));
        for (std::size_t i = 0; i < 1024; ++i)
            c.local.removed.push_back({ member_of(random, i).publicKey, 1'700'000'000'000 + i });
        c.local.layout = core::rebuild_layout(c.local.members, c.local.members.front().id, std::nullopt);
        c.local.internet = model::GroupInternetPolicy { true, false, 5, c.local.members.front().id };
        c.own = c.local.members.front();
        c.received = c.local;
        c.received.name = "Desk renamed";
        return c;
    }();
    return made;
}

const std::vector<model::DisplayInfo> displays { model::fallback_display() };

void group_merge(benchmark::State& state)
{
    const Copies& c = copies();
    for (auto _ : state) {
        auto merged = core::merge_received_group(c.local, c.received, c.own, displays);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(group_merge);

void group_merge_baseline(benchmark::State& state)
{
    const Copies& c = copies();
    for (auto _ : state) {
        auto local = core::canonical_group_json(c.local);
        auto received = core::canonical_group_json(c.received);
        benchmark::DoNotOptimize(local);
        benchmark::DoNotOptimize(received);
    }
}
BENCHMARK(group_merge_baseline);

} // namespace
