// The LAN peer table. lan_sighting merges one sighting of a known non-member into a table of
// 1,024 entries under the table's lock (the snapshot it triggers is measured elsewhere);
// lan_sighting_baseline copies one LanPeer record, the least any merge does. lan_sighting_flood
// feeds 100,000 forged identities and reports the resident memory after 10,000 and at the end.

#include "base/random.hpp"
#include "core/lan_peer_rules.hpp"
#include "model/device_key.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
#include <shared_mutex>

namespace {

using namespace velmora;
using core::LanPeer;

const core::Instant start = core::Instant(std::chrono::hours(24 * 365));

LanPeer forged_peer(RandomSource& random)
{
    auto pair = model::generate_device_keypair(random);
    LanPeer peer;
    peer.id = model::device_id_from_public_key(pair->public_key);
    peer.public_key = model::public_key_text(pair->public_key);
    peer.name = "forged computer";
    peer.platform = model::Platform::Linux;
    peer.address = { boost::asio::ip::make_address("10.0.0.2"), 40000, 40001 };
    peer.group_id = "0123456789abcdef0123456789abcdef";
    peer.group_name = "Forged group";
    peer.group_count = 4;
    peer.paused = false;
    return peer;
}

core::TextMap<LanPeer> full_table(RandomSource& random, std::size_t count, LanPeer& known)
{
    core::TextMap<LanPeer> table(0, core::SeededTextHash { 11 });
    core::LanTableLimits limits;
    for (std::size_t i = 0; i < count; ++i) {
        LanPeer peer = forged_peer(random);
        if (i == count / 2) known = peer;
        (void)core::merge_sighting(table, peer, {}, start, limits);
    }
    return table;
}

// Resident set size in KiB, from the process's own status file.
double resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void lan_sighting(benchmark::State& state)
{
    SeededRandom random(5);
    LanPeer known;
    auto table = full_table(random, 1024, known);
    std::shared_mutex lock;
    const core::SightingContext context { "own", std::nullopt, {} };
    const core::LanTableLimits limits;
    core::Instant now = start;
    for (auto _ : state) {
        now += std::chrono::milliseconds(1);
        LanPeer sighting = known;
        std::unique_lock guard(lock);
        benchmark::DoNotOptimize(core::merge_sighting(table, std::move(sighting), context, now, limits));
    }
}
BENCHMARK(lan_sighting);

void lan_sighting_baseline(benchmark::State& state)
{
    SeededRandom random(5);
    const LanPeer known = forged_peer(random);
    for (auto _ : state) {
        LanPeer copy = known;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(lan_sighting_baseline);

void lan_sighting_flood(benchmark::State& state)
{
    for (auto _ : state) {
        SeededRandom random(17);
        core::TextMap<LanPeer> table(0, core::SeededTextHash { 3 });
        const core::SightingContext context { "own", std::nullopt, {} };
        const core::LanTableLimits limits;
        double after_first = 0;
        for (int i = 0; i < 100000; ++i) {
            auto when = start + std::chrono::microseconds(i);
            (void)core::merge_sighting(table, forged_peer(random), context, when, limits);
            if (i == 9999) after_first = resident_kib();
        }
        state.counters["entries"] = static_cast<double>(table.size());
        state.counters["rss_kib_at_10k"] = after_first;
        state.counters["rss_kib_at_100k"] = resident_kib();
    }
}
BENCHMARK(lan_sighting_flood)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
