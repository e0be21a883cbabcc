// Emission of snapshots: numbered builds go out in rising order, older ones are dropped, and
// what arrives while one is being delivered waits in one slot where the newest wins.

#include "core/snapshot.hpp"
#include "core/snapshot_emitter.hpp"
#include "snapshot_fixture.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

class DeliveryLog {
public:
    void add(std::string payload)
    {
        std::lock_guard lock(m_mutex);
        m_payloads.push_back(std::move(payload));
    }
    std::vector<std::string> payloads()
    {
        std::lock_guard lock(m_mutex);
        return m_payloads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_payloads;
};

TEST(SnapshotEmitter, DropsOlderAndCoalescesWhatWaitsWhileOneIsDelivered)
{
    core::SnapshotEmitter emitter;
    DeliveryLog log;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first { true };
    const core::SnapshotEmitter::Deliver deliver = [&](std::string payload) {
        log.add(payload);
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    };
    std::thread delivering([&] { emitter.offer(1, "1", deliver); });
    entered.get_future().wait();

    // While 1 is being delivered: each row is one offer from another caller, which never waits.
    struct Row {
        std::uint64_t sequence;
        bool stale_before;
    };
    const Row rows[] = {
        { 3, false }, // waits
        { 2, true }, // older than the waiting 3: dropped
        { 5, false }, // replaces 3
        { 4, true }, // older than 5
        { 1, true }, // already handed on
    };
    for (const Row& row : rows) {
        EXPECT_EQ(emitter.is_stale(row.sequence), row.stale_before) << row.sequence;
        emitter.offer(row.sequence, std::to_string(row.sequence), deliver);
    }
    EXPECT_EQ(log.payloads(), (std::vector<std::string> { "1" })) << "only the deliverer delivers";
    release.set_value();
    delivering.join();
    EXPECT_EQ(log.payloads(), (std::vector<std::string> { "1", "5" })) << "the newest waiting one follows";
    EXPECT_EQ(emitter.last_emitted(), 5u);

    emitter.offer(5, "5 again", deliver);
    emitter.offer(6, "6", deliver);
    EXPECT_EQ(log.payloads(), (std::vector<std::string> { "1", "5", "6" }))
        << "with nobody delivering, a newer one goes out at once";
}

TEST(SnapshotEmitter, AThrowingDeliveryDoesNotStopLaterOnes)
{
    core::SnapshotEmitter emitter;
    DeliveryLog log;
    emitter.offer(1, "1", [](std::string) { throw std::runtime_error("window gone"); });
    emitter.offer(2, "2", [&](std::string payload) { log.add(std::move(payload)); });
    EXPECT_EQ(log.payloads(), (std::vector<std::string> { "2" }));
}

// Builds race on many threads, each after its own change of the state. What the front end gets
// must never go back to an older state, and the last state must reach it.
TEST(SnapshotEmission, ConcurrentBuildsNeverEmitOutOfOrder)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(70, "0", model::Platform::Linux));
    constexpr int threads = 6;
    constexpr int changes_per_thread = 150;
    std::atomic<int> counter { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < changes_per_thread; ++i) {
                core->modify_persisted([&](model::PersistedState& state) {
                    state.device.identity.name = std::to_string(counter.fetch_add(1) + 1);
                });
                core::emit_snapshot(*core);
            }
        });
    for (auto& worker : workers)
        worker.join();

    const auto events = harness.recording.shell->events();
    ASSERT_FALSE(events.empty());
    int previous = 0;
    for (const auto& event : events) {
        ASSERT_EQ(event.name, "velmora://snapshot");
        const int shown
            = std::stoi(nlohmann::json::parse(event.payload)["device"]["name"].get<std::string>());
        EXPECT_GE(shown, previous) << "a snapshot of an older state followed a newer one";
        previous = shown;
    }
    EXPECT_EQ(previous, threads * changes_per_thread) << "the last change reached the front end";
    core->shutdown();
}

} // namespace
} // namespace velmora::testing
