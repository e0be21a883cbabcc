// The debug checks over the core's guards: the lock order, and no guard across an await.

#include "base/async/guard_check.hpp"
#include "base/async/timeout.hpp"
#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

struct Violation {
    core::LockRank held;
    core::LockRank taken;
};
thread_local std::vector<Violation> t_violations;

void record_violation(core::LockRank held, core::LockRank taken)
{
    t_violations.push_back({ held, taken });
}

class LockOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!core::lock_order_checks_enabled) GTEST_SKIP() << "lock order checks are off in release builds";
        t_violations.clear();
        m_previous = core::set_lock_order_violation_handler(&record_violation);
        auto started = harness.start();
        ASSERT_TRUE(started) << started.error().chain_text();
        core = started->core;
    }
    void TearDown() override
    {
        if (core::lock_order_checks_enabled) core::set_lock_order_violation_handler(m_previous);
    }

    CoreHarness harness;
    std::shared_ptr<core::AppCore> core;

private:
    core::LockOrderViolationHandler m_previous = nullptr;
};

TEST_F(LockOrder, DocumentedNestingsPass)
{
    {
        auto peers = core->lan_peers().read();
        auto state = core->group().lock();
        auto key = core->group().read_static_key();
    }
    auto pair = core::identity_and_static_key(*core);
    EXPECT_TRUE(pair.static_key);
    EXPECT_TRUE(t_violations.empty());
    EXPECT_EQ(core::held_lock_ranks(), 0u);
}

TEST_F(LockOrder, InvertedOrderIsReportedWhenTheLockIsTaken)
{
    struct Row {
        const char* reason;
        std::function<void(core::AppCore&)> take;
        core::LockRank held;
        core::LockRank taken;
    };
    const Row rows[] = {
        { "state mutex, then lan_peers",
            [](core::AppCore& c) {
                auto state = c.group().lock();
                auto peers = c.lan_peers().read();
            },
            core::LockRank::State, core::LockRank::LanPeers },
        { "device key, then the state mutex",
            [](core::AppCore& c) {
                auto key = c.group().read_static_key();
                auto state = c.group().lock();
            },
            core::LockRank::DeviceKey, core::LockRank::State },
        { "runtime block, then the state mutex",
            [](core::AppCore& c) {
                auto runtime = c.leases().runtime().write();
                auto state = c.group().lock();
            },
            core::LockRank::Runtime, core::LockRank::State },
    };
    for (const Row& row : rows) {
        t_violations.clear();
        row.take(*core);
        ASSERT_EQ(t_violations.size(), 1u) << row.reason;
        EXPECT_EQ(t_violations[0].held, row.held) << row.reason;
        EXPECT_EQ(t_violations[0].taken, row.taken) << row.reason;
        EXPECT_EQ(core::held_lock_ranks(), 0u) << row.reason;
    }
}

std::atomic<int> g_guard_violations { 0 };

TEST_F(LockOrder, CoreGuardHeldAcrossAnAwaitIsReported)
{
    if (!async::guard_checks_enabled) GTEST_SKIP();
    g_guard_violations = 0;
    auto previous = async::set_guard_violation_handler(
        [](std::string_view, std::size_t) { g_guard_violations.fetch_add(1); });
    auto held_across = [](std::shared_ptr<core::AppCore> c) -> async::Task<void> {
        auto guard = c->group().lock();
        co_await async::sleep_for(std::chrono::milliseconds(0));
    };
    // One worker: the guard (wrongly) held across the await ends on the thread that took it, so
    // the per-thread count stays right for the rest of the test.
    async::Runtime single(async::RuntimeConfig { 1, 1 });
    async::block_on(single.executor(), held_across(core));
    auto released_first = [](std::shared_ptr<core::AppCore> c) -> async::Task<void> {
        auto identity = core::device_identity(*c);
        co_await async::sleep_for(std::chrono::milliseconds(0));
    };
    async::block_on(single.executor(), released_first(core));
    async::set_guard_violation_handler(previous);
    EXPECT_EQ(g_guard_violations.load(), 1);
}

} // namespace
} // namespace velmora::testing
