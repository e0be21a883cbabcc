// Saving state.json: the whole save with its flushes (state_save) against writing the same
// bytes to a temporary file and renaming it, without any flush (state_save_baseline). Each
// reports the median and 99th percentile of 200 saves.

#include "base/base64.hpp"
#include "model/state/state_file.hpp"
#include "platform/data_protection.hpp"
#include "platform/host_name.hpp"
#include "platform/system_file_operations.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::model;

constexpr int saves_per_run = 200;

class BenchDirectory {
public:
    BenchDirectory()
    {
        std::random_device entropy;
        m_path = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(entropy()));
        std::filesystem::create_directories(m_path);
    }
    ~BenchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::string key_text(std::uint8_t seed)
{
    std::array<std::uint8_t, 32> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return base64url_encode(bytes);
}

// A group of four computers side by side, each with two monitors.
PersistedState typical_state()
{
    PersistedState state;
    state.device.identity = DeviceIdentity { .id = "66687aadf862bd776c8fc18b",
        .name = "Desk",
        .platform = Platform::Linux,
        .publicKey = key_text(1) };
    state.device.privateKey = SecretText(key_text(2));
    GroupState group { .id = "7f9c2ba4-e88f-4e3b-9a1c-6f2d1c0b5a77", .name = "Quiet Orbit", .revision = 40 };
    for (int i = 0; i < 4; ++i) {
        const std::string id = "0000000000000000000000" + std::to_string(10 + i);
        group.members.push_back(GroupMember { .id = id,
            .name = "Computer " + std::to_string(i),
            .platform = Platform::Linux,
            .publicKey = key_text(static_cast<std::uint8_t>(10 + i)),
            .online = true,
            .paused = false,
            .lastSeenMs = 1718000000000 });
        LayoutNode node {
            .deviceId = id, .x = static_cast<double>(i), .y = 2.0, .width = 1.0, .height = 1.0
        };
        for (int d = 0; d < 2; ++d) {
            node.displays.push_back(DisplayInfo { .id = "display-" + std::to_string(d + 1),
                .name = "Monitor",
                .offsetX = d,
                .offsetY = 0,
                .width = 2560,
                .height = 1440,
                .primary = d == 0 });
        }
        group.layout.push_back(std::move(node));
    }
    state.group = PersistedGroup { .state = std::move(group), .secret = SecretText(key_text(3)) };
    return state;
}

void report(benchmark::State& run, std::vector<double>& microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    run.counters["median_us"] = microseconds[microseconds.size() / 2];
    run.counters["p99_us"] = microseconds[(microseconds.size() * 99 + 99) / 100 - 1];
}

template <typename Save> void measure(benchmark::State& run, Save&& save)
{
    std::vector<double> microseconds;
    for (auto _ : run) {
        microseconds.clear();
        for (int i = 0; i < saves_per_run; ++i) {
            const auto started = std::chrono::steady_clock::now();
            save(i);
            const auto elapsed = std::chrono::steady_clock::now() - started;
            microseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        }
    }
    report(run, microseconds);
}

void state_save(benchmark::State& run)
{
    BenchDirectory directory;
    const auto path = directory.path() / "state.json";
    auto files = platform::make_system_file_operations();
    // The sealing the Secret Service path does, with a fixed key and without D-Bus.
    constexpr std::array<std::uint8_t, platform::wrapping_key_length> wrapping_key { 7 };
    auto protector = platform::make_sealing_data_protector(wrapping_key);
    FakeEnvironment environment;
    platform::SystemHostName host_name;
    const PersistedState state = typical_state();
    StateFileServices services { *files, *protector, environment, host_name, system_random() };
    measure(run, [&](int) {
        if (!save_persisted_state(path, state, services)) run.SkipWithError("save failed");
    });
}

// The same bytes, written and renamed into place with no flush at all.
void state_save_baseline(benchmark::State& run)
{
    BenchDirectory directory;
    const auto path = directory.path() / "state.json";
    const auto temporary = directory.path() / "state.json.tmp";
    constexpr std::array<std::uint8_t, platform::wrapping_key_length> wrapping_key { 7 };
    auto protector = platform::make_sealing_data_protector(wrapping_key);
    const std::string text = persisted_state_file_text(typical_state(), *protector).value();
    measure(run, [&](int) {
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        std::filesystem::rename(temporary, path);
    });
    run.counters["bytes"] = static_cast<double>(text.size());
}

} // namespace

BENCHMARK(state_save)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(state_save_baseline)->Iterations(1)->Unit(benchmark::kMillisecond);
