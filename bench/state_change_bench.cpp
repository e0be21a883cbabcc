// How long a change holds the state mutex: a copy of the state changed, saved with its flushes
// and swapped in (state_mutex_hold_during_save), on tmpfs and on disk, against the same change
// without the save (state_mutex_hold_during_save_baseline). Each reports the median and 99th
// percentile of 200 changes of a started core's group of four.

#include "core/core_accessors.hpp"
#include "core/group_change.hpp"
#include "core/layout_placement.hpp"
#include "core/support/core_harness.hpp"
#include "model/device_key.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using namespace velmora;

constexpr int changes_per_run = 200;

std::filesystem::path fresh_directory(const std::filesystem::path& base)
{
    std::random_device entropy;
    auto path = base / ("velmora-bench-" + std::to_string(entropy()));
    std::filesystem::create_directories(path);
    return path;
}

model::GroupMember bench_member(std::uint8_t seed)
{
    std::array<std::uint8_t, 32> key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed * 31 + i) | 0x10;
    return { .id = model::device_id_from_public_key(key),
        .name = "Computer",
        .publicKey = model::public_key_text(key) };
}

enum class Save { Yes, No };

void measure_hold(benchmark::State& run, const std::filesystem::path& base, Save save)
{
    const auto directory = fresh_directory(base);
    {
        testing::CoreHarness harness;
        harness.environment.set("VELMORA_DATA_DIR", directory.string());
        auto started = harness.start();
        if (!started) {
            run.SkipWithError(started.error().chain_text().c_str());
            return;
        }
        auto core = started->core;
        core->modify_persisted([&](model::PersistedState& state) {
            std::vector<model::GroupMember> members { core::member_from_identity(state.device.identity) };
            for (std::uint8_t i = 1; i < 4; ++i)
                members.push_back(bench_member(i));
            model::GroupState group { .id = "group-1", .name = "Desk", .revision = 1 };
            group.layout = core::rebuild_layout(members, "", std::nullopt);
            group.members = std::move(members);
            state.group = model::PersistedGroup { std::move(group), model::SecretText(std::string(43, 'A')) };
        });
        std::vector<double> microseconds;
        for (auto _ : run) {
            microseconds.clear();
            for (int i = 0; i < changes_per_run; ++i) {
                const auto started_at = std::chrono::steady_clock::now();
                if (save == Save::Yes) {
                    auto committed
                        = core::commit_state_change(*core, [](model::PersistedState& state) -> Result<void> {
                              core::raise_group_revision(state.group->state);
                              return {};
                          });
                    benchmark::DoNotOptimize(committed);
                } else {
                    core->modify_persisted([](model::PersistedState& state) {
                        model::PersistedState next = state;
                        core::raise_group_revision(next.group->state);
                        state = std::move(next);
                    });
                }
                const auto elapsed = std::chrono::steady_clock::now() - started_at;
                microseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
            }
        }
        std::sort(microseconds.begin(), microseconds.end());
        run.counters["median_us"] = microseconds[microseconds.size() / 2];
        run.counters["p99_us"] = microseconds[(microseconds.size() * 99 + 99) / 100 - 1];
        core->shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

const std::filesystem::path tmpfs_base = "/dev/shm";

void state_mutex_hold_during_save_tmpfs(benchmark::State& run)
{
    measure_hold(run, tmpfs_base, Save::Yes);
}
void state_mutex_hold_during_save_disk(benchmark::State& run)
{
    measure_hold(run, std::filesystem::temp_directory_path(), Save::Yes);
}
void state_mutex_hold_during_save_baseline(benchmark::State& run)
{
    measure_hold(run, tmpfs_base, Save::No);
}

} // namespace

BENCHMARK(state_mutex_hold_during_save_tmpfs)
    ->Name("state_mutex_hold_during_save/tmpfs")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(state_mutex_hold_during_save_disk)
    ->Name("state_mutex_hold_during_save/disk")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(state_mutex_hold_during_save_baseline)
    ->Name("state_mutex_hold_during_save_baseline")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
