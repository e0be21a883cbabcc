// A save killed at any moment leaves state.json holding one complete state: a child process
// saves two states in turn while the parent kills it with SIGKILL after a random delay.

#include "model/state/atomic_write.hpp"
#include "model/state/state_file.hpp"
#include "platform/system_file_operations.hpp"
#include "state_fixture.hpp"
#include "support/child_process.hpp"
#include "temporary_directory.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::model {
namespace {

constexpr int rounds = 200;

TEST(StateFileCrashSafety, AKilledSaveLeavesOneOfTheTwoStates)
{
    testing::TemporaryDirectory directory;
    const auto path = directory.path() / "state.json";
    auto files = platform::make_system_file_operations();
    platform::sim::FakeDataProtector protector;
    FakeEnvironment environment { { "VELMORA_DEVICE_NAME", "Desk" } };
    FixedHostName host_name { "host-a" };
    SeededRandom random { 3 };
    StateFileServices services { *files, protector, environment, host_name, random };

    // Two states of clearly different sizes, so a torn file could not pass for either.
    const PersistedState first = testing::sample_state();
    PersistedState second = first;
    second.group->state.name = "Velvet Relay";
    for (std::uint64_t i = 0; i < 300; ++i) {
        second.group->state.removed.push_back(
            RemovedMember { .publicKey = std::string(testing::key_text(100 + i).view()), .removedAtMs = i });
    }
    const std::string first_text = persisted_state_file_text(first, protector).value();
    const std::string second_text = persisted_state_file_text(second, protector).value();

    // The delays span a few saves; measured here only to aim the kills, nothing is asserted on it.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(save_persisted_state(path, i % 2 ? second : first, services));
    const auto save_time = (std::chrono::steady_clock::now() - started) / 4;
    const auto longest_delay = std::clamp<std::chrono::microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(save_time * 3), std::chrono::microseconds(200),
        std::chrono::microseconds(20'000));

    std::mt19937 generator(12345);
    std::uniform_int_distribution<std::int64_t> delay(0, longest_delay.count());
    int found_first = 0;
    int found_second = 0;
    int leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
        // The child saves until killed; should the test itself die first, it dies with it.
        const pid_t child = testing::start_child({}, [&] {
            for (std::uint64_t i = 0;; ++i) {
                if (!save_persisted_state(path, i % 2 ? first : second, services)) return 3;
            }
        });
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(generator)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child's save failed on its own";

        auto contents = files->read_whole_file(path, state_file_size_limit);
        ASSERT_TRUE(contents) << "round " << round;
        if (*contents == first_text) {
            ++found_first;
        } else if (*contents == second_text) {
            ++found_second;
        } else {
            FAIL() << "round " << round << ": state.json holds neither state (" << contents->size()
                   << " bytes)";
        }
        auto read = read_persisted_state_file_text(*contents, protector);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->state == first || read->state == second);
        if (std::filesystem::exists(temporary_state_path(path))) ++leftovers;
    }
    std::cout << "kills: " << rounds << ", first state " << found_first << ", second state " << found_second
              << ", temporary file left " << leftovers << " times, delays up to " << longest_delay.count()
              << " us\n";

    // A leftover temporary file is harmless: the next load and save go through.
    auto loaded = load_persisted_state(path, services);
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_TRUE(*loaded == first || *loaded == second);
    EXPECT_TRUE(save_persisted_state(path, first, services));
}

} // namespace
} // namespace velmora::model
