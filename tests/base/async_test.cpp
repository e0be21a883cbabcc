#include "base/async/async_mutex.hpp"
#include "base/async/checked_io.hpp"
#include "base/async/guard_checked_token.hpp"
#include "base/async/guarded.hpp"
#include "base/async/join_set.hpp"
#include "base/async/priority_raiser.hpp"
#include "base/async/program_thread.hpp"
#include "base/async/runtime.hpp"
#include "base/async/signal.hpp"
#include "base/async/spawn.hpp"
#include "base/async/strand.hpp"
#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "base/log_capture.hpp"
#include "support/run_task.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora::async {
namespace {

using namespace std::chrono_literals;
using velmora::testing::run_task;

// Long enough that a test finishing at all proves the timer was cancelled, not waited out.
constexpr auto never = std::chrono::hours(1);

// Lets every other ready handler on a single-threaded context run once.
Task<void> yield()
{
    co_await asio::post(co_await asio::this_coro::executor, checked_tuple_awaitable);
}

// How long a test may wait in real time before it is taken as hung.
constexpr auto hang_limit = std::chrono::seconds(60);

// Ends a hung test with a message; threads and tasks still point into its locals, so the
// process ends here instead of unwinding past them.
[[noreturn]] void give_up(std::string_view why)
{
    ADD_FAILURE() << why << " (hung for " << hang_limit.count() << " s of real time)";
    std::fflush(stdout);
    std::_Exit(1);
}

template <typename T> T get_bounded(std::future<T> future, std::string_view what)
{
    if (future.wait_for(hang_limit) != std::future_status::ready) give_up(what);
    return future.get();
}

void run_bounded(asio::io_context& context, std::string_view what)
{
    context.run_for(hang_limit);
    if (!context.stopped()) give_up(what);
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder)
{
    asio::io_context context;
    AsyncMutex mutex;
    std::vector<int> order;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder.has_value());
    for (int i = 0; i < 5; ++i) {
        asio::co_spawn(
            context,
            [&, i]() -> Task<void> {
                auto guard = co_await mutex.lock();
                order.push_back(i);
                // Holding across a suspension is what the async mutex allows.
                co_await yield();
            },
            asio::detached);
    }
    context.poll();
    EXPECT_EQ(mutex.waiting(), 5u);
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(mutex.try_lock().has_value()) << "held";

    holder.reset();
    // The lock went straight to the first waiter: a newcomer cannot take it.
    EXPECT_TRUE(mutex.is_locked());
    EXPECT_FALSE(mutex.try_lock().has_value()) << "handed over to a waiter";
    run_bounded(context, "the tasks never all ended");
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_FALSE(mutex.is_locked());
    auto again = mutex.try_lock();
    EXPECT_TRUE(again.has_value()) << "free again once every waiter is done";
}

TEST(AsyncMutex, TryLockAndGuardRelease)
{
    AsyncMutex mutex;
    {
        auto first = mutex.try_lock();
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(mutex.try_lock().has_value());
        first->unlock();
        EXPECT_FALSE(first->owns_lock());
        EXPECT_FALSE(mutex.is_locked());
        auto second = mutex.try_lock();
        ASSERT_TRUE(second.has_value());
        AsyncMutexGuard moved = std::move(*second);
        EXPECT_TRUE(moved.owns_lock());
        EXPECT_TRUE(mutex.is_locked());
    }
    EXPECT_FALSE(mutex.is_locked()) << "a moved guard unlocks once";
}

TEST(AsyncMutex, CancelledWaitLeavesTheQueueWithoutTheLock)
{
    AsyncMutex mutex;
    run_task([&]() -> Task<void> {
        auto holder = mutex.try_lock();
        auto got = co_await with_timeout(mutex.lock(), 5ms);
        EXPECT_FALSE(got.has_value());
        EXPECT_EQ(mutex.waiting(), 0u);
        holder.reset();
        EXPECT_FALSE(mutex.is_locked()) << "no lock handed to the cancelled waiter";
        // And a normal lock still works.
        auto guard = co_await mutex.lock();
        EXPECT_TRUE(guard.owns_lock());
    });
}

TEST(AsyncMutex, UnlockFromAnotherThreadWakesTheWaiter)
{
    Runtime runtime(RuntimeConfig { .worker_threads = 2 });
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    std::promise<void> locked;
    spawn_detached(
        runtime.executor(),
        [&]() -> Task<void> {
            auto guard = co_await mutex.lock();
            // Released before the test may destroy the mutex.
            guard.unlock();
            locked.set_value();
        },
        "locker");
    const auto give_up_at = std::chrono::steady_clock::now() + hang_limit;
    while (mutex.waiting() == 0) {
        if (std::chrono::steady_clock::now() > give_up_at) give_up("the locker never queued");
        std::this_thread::yield();
    }
    std::thread([&] { holder.reset(); }).join();
    get_bounded(locked.get_future(), "the waiter was never woken");
}

TEST(PermitSignal, PermitIsKeptAcrossAPass)
{
    run_task([]() -> Task<void> {
        PermitSignal signal;
        int passes = 0;
        // A notification arrives while the loop is busy with a pass (nobody waiting)...
        ++passes;
        signal.notify();
        signal.notify(); // ...twice: still one permit.
        EXPECT_TRUE(signal.has_permit());
        // ...so the next wait returns at once and the loop runs another pass.
        co_await signal.wait();
        ++passes;
        EXPECT_EQ(passes, 2);
        EXPECT_FALSE(signal.has_permit());
        // The second notification was not counted: the next wait sleeps until its deadline.
        EXPECT_FALSE(co_await with_timeout(signal.wait(), 5ms));
        EXPECT_EQ(signal.waiting(), 0u) << "the timed-out wait left the queue";
        EXPECT_FALSE(signal.has_permit()) << "a cancelled wait takes nothing";
    });
}

TEST(PermitSignal, NotifyWakesOneWaiterAtATime)
{
    asio::io_context context;
    PermitSignal signal;
    int woken = 0;
    for (int i = 0; i < 2; ++i) {
        asio::co_spawn(
            context,
            [&]() -> Task<void> {
                co_await signal.wait();
                ++woken;
            },
            asio::detached);
    }
    context.poll();
    ASSERT_EQ(signal.waiting(), 2u);
    signal.notify();
    context.poll();
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(signal.has_permit()) << "a waiter took it";
    signal.notify();
    run_bounded(context, "the tasks never all ended");
    EXPECT_EQ(woken, 2);
}

TEST(NotifyAllSignal, WakesEveryCurrentWaiterAndIsNotRemembered)
{
    asio::io_context context;
    NotifyAllSignal signal;
    int woken = 0;
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(
            context,
            [&]() -> Task<void> {
                co_await signal.wait();
                ++woken;
            },
            asio::detached);
    }
    context.poll();
    ASSERT_EQ(signal.waiting(), 3u);
    signal.notify_all();
    run_bounded(context, "the tasks never all ended");
    EXPECT_EQ(woken, 3);

    context.restart();
    bool late_waiter_timed_out = false;
    asio::co_spawn(
        context,
        [&]() -> Task<void> {
            // A notification given before the wait started is not seen...
            late_waiter_timed_out = !co_await with_timeout(signal.wait(), 5ms);
            // ...unless the waiter read the epoch before it: no lost wake-up.
            auto seen = signal.epoch();
            signal.notify_all();
            co_await signal.wait_after(seen);
        },
        asio::detached);
    run_bounded(context, "the tasks never all ended");
    EXPECT_TRUE(late_waiter_timed_out);
}

TEST(JoinSet, OutcomesInCompletionOrderWithExceptionsAsOutcomes)
{
    run_task([]() -> Task<void> {
        auto executor = co_await asio::this_coro::executor;
        JoinSet<int> set(executor);
        PermitSignal gates[3];
        for (int i = 0; i < 3; ++i) {
            set.spawn([](PermitSignal& gate, int value) -> Task<int> {
                co_await gate.wait();
                if (value == 1) throw std::runtime_error("task one failed");
                co_return value * 10;
            }(gates[i], i));
        }
        EXPECT_EQ(set.running(), 3u);

        std::vector<std::size_t> order;
        for (int gate : { 2, 1, 0 }) {
            gates[gate].notify();
            auto outcome = co_await set.next();
            EXPECT_TRUE(outcome.has_value());
            if (!outcome) co_return;
            order.push_back(outcome->id);
            if (outcome->id == 1) {
                EXPECT_TRUE(outcome->failed());
                try {
                    std::rethrow_exception(outcome->exception());
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "task one failed");
                }
            } else {
                EXPECT_FALSE(outcome->failed());
                EXPECT_EQ(outcome->value(), static_cast<int>(outcome->id) * 10);
            }
        }
        EXPECT_EQ(order, (std::vector<std::size_t> { 2, 1, 0 }));
        EXPECT_FALSE((co_await set.next()).has_value()) << "nothing left";
    });
}

TEST(JoinSet, JoinAllAndAbort)
{
    run_task([]() -> Task<void> {
        auto executor = co_await asio::this_coro::executor;
        JoinSet<void> set(executor);
        bool cancelled = false;
        set.spawn([]() -> Task<void> { co_return; }());
        set.spawn([](bool& cancelled) -> Task<void> {
            PermitSignal never_notified;
            try {
                co_await never_notified.wait();
            } catch (const boost::system::system_error& error) {
                cancelled = error.code() == asio::error::operation_aborted;
                throw;
            }
        }(cancelled));
        auto first = co_await set.next();
        EXPECT_TRUE(first && first->id == 0 && !first->failed());
        set.abort_all();
        auto rest = co_await set.join_all();
        EXPECT_EQ(rest.size(), 1u);
        EXPECT_TRUE(!rest.empty() && rest[0].failed()) << "the aborted task ended with its exception";
        EXPECT_TRUE(cancelled);
    });
}

TEST(JoinSet, TasksRunOnStrandsOfTheirOwnBesideTheirParent)
{
    Runtime runtime(RuntimeConfig { .worker_threads = 2 });
    auto parent = runtime.make_strand();
    ASSERT_TRUE(is_strand(parent));
    EXPECT_FALSE(is_strand(unstranded(parent)));
    // A set made inside a task on a strand: its tasks must neither share that strand (they
    // would run one after the other) nor run off any strand (abort_all() could not reach
    // them safely).
    auto executors = block_on(parent, []() -> Task<std::vector<Executor>> {
        JoinSet<Executor> set(co_await asio::this_coro::executor);
        for (int i = 0; i < 2; ++i)
            set.spawn([]() -> Task<Executor> { co_return co_await asio::this_coro::executor; }());
        std::vector<Executor> seen;
        for (auto& outcome : co_await set.join_all())
            seen.push_back(outcome.value());
        co_return seen;
    }());
    ASSERT_EQ(executors.size(), 2u);
    for (const auto& executor : executors) {
        EXPECT_TRUE(is_strand(executor));
        EXPECT_NE(executor, parent);
    }
    EXPECT_NE(executors[0], executors[1]);
}

TEST(WithTimeout, TimeoutCancelsTheOperation)
{
    run_task([]() -> Task<void> {
        PermitSignal never_notified;
        bool saw_cancellation = false;
        auto operation = [](PermitSignal& signal, bool& saw) -> Task<int> {
            try {
                co_await signal.wait();
            } catch (const boost::system::system_error& error) {
                saw = error.code() == asio::error::operation_aborted;
                throw;
            }
            co_return 1;
        };
        auto result = co_await with_timeout(operation(never_notified, saw_cancellation), 5ms);
        EXPECT_FALSE(result.has_value());
        EXPECT_TRUE(saw_cancellation) << "the operation was cancelled, not left running";
        EXPECT_EQ(never_notified.waiting(), 0u);
    });
}

TEST(WithTimeout, ValueOrExceptionWhenTheOperationEndsFirst)
{
    run_task([]() -> Task<void> {
        auto value = co_await with_timeout([]() -> Task<std::string> { co_return "done"; }(), never);
        EXPECT_EQ(value, std::optional<std::string>("done"));

        EXPECT_TRUE(co_await with_timeout([]() -> Task<void> { co_return; }(), never));

        // An early failure is reported at once as itself, not later as a timeout.
        bool thrown = false;
        try {
            (void)co_await with_timeout(
                []() -> Task<int> {
                    throw std::runtime_error("handshake failed");
                    co_return 0;
                }(),
                never);
        } catch (const std::runtime_error& error) {
            thrown = std::string_view(error.what()) == "handshake failed";
        }
        EXPECT_TRUE(thrown);
    });
}

TEST(DrivenTime, DeadlinesAndSleepsFollowTheManualClock)
{
    ManualClock clock;
    DrivenTime driven(clock);
    EXPECT_EQ(TimerClock::now(), clock.now()) << "timers and tables read one clock";
    EXPECT_TRUE(time_is_driven());

    asio::io_context context;
    PermitSignal never_notified;
    std::optional<bool> finished_in_time;
    bool slept = false;
    asio::co_spawn(
        context, [&]() -> Task<void> { finished_in_time = co_await with_timeout(never_notified.wait(), 4s); },
        asio::detached);
    asio::co_spawn(
        context,
        [&]() -> Task<void> {
            co_await sleep_for(90s);
            slept = true;
        },
        asio::detached);
    while (context.poll() > 0) { }
    clock.advance(3999ms);
    while (context.poll() > 0) { }
    EXPECT_FALSE(finished_in_time.has_value()) << "a deadline does not pass early";

    clock.advance(1ms);
    clock.advance(86s);
    run_bounded(context, "the deadline and the sleep never ended on the manual clock");
    EXPECT_EQ(finished_in_time, std::optional<bool>(false));
    EXPECT_TRUE(slept);
}

// A wait up to a point of time ends at that point even when time passed between reading the
// clock and arming the wait, as when another thread moves the manual clock meanwhile.
TEST(DrivenTime, AWaitUpToAPointEndsThereWhateverTimePassedBeforeItWasArmed)
{
    ManualClock clock;
    DrivenTime driven(clock);
    asio::io_context context;
    PermitSignal never_notified;
    std::optional<bool> finished_in_time;
    bool slept = false;
    const auto point = TimerClock::now() + 4s;
    clock.advance(3s);
    asio::co_spawn(
        context,
        [&]() -> Task<void> { finished_in_time = co_await with_deadline(never_notified.wait(), point); },
        asio::detached);
    asio::co_spawn(
        context,
        [&]() -> Task<void> {
            co_await sleep_until(point);
            slept = true;
        },
        asio::detached);
    while (context.poll() > 0) { }
    EXPECT_FALSE(finished_in_time.has_value()) << "a deadline does not pass early";
    EXPECT_FALSE(slept);

    clock.advance(1s);
    run_bounded(context, "the waits did not end at their point of time");
    EXPECT_EQ(finished_in_time, std::optional<bool>(false));
    EXPECT_TRUE(slept);
}

TEST(DrivenTime, TheRealClockIsBackOnceTheScopeEnds)
{
    {
        ManualClock clock;
        DrivenTime driven(clock);
        EXPECT_EQ(&time_source(), &clock);
    }
    EXPECT_EQ(&time_source(), &real_monotonic_clock());
    EXPECT_FALSE(time_is_driven());
    EXPECT_EQ(TimerWaitTraits::to_wait_duration(TimerClock::duration(5s)), TimerClock::duration(5s));
}

TEST(SpawnDetached, EscapingExceptionIsLoggedAndTheProcessGoesOn)
{
    CapturedLog log("velmora=debug");
    Runtime runtime(RuntimeConfig { .worker_threads = 2 });
    spawn_detached(
        runtime.executor(),
        []() -> Task<void> {
            co_await yield();
            throw std::runtime_error("relay worker bug");
        },
        "relay-worker");
    constexpr std::string_view expected
        = " WARN velmora_lib::runtime: task relay-worker ended abnormally: relay worker bug";
    while (!log.contains(expected))
        std::this_thread::yield();

    // The runtime goes on: a later task still runs to its end.
    std::promise<void> ran;
    spawn_detached(
        runtime.executor(),
        [&]() -> Task<void> {
            co_await yield();
            ran.set_value();
        },
        "after");
    get_bounded(ran.get_future(), "the task after the failing one never ran");
    EXPECT_EQ(log.count_containing(expected), 1u);
    EXPECT_EQ(log.count_containing("after"), 0u) << "a task that ends normally logs nothing";
}

TEST(SpawnDetached, CancellationIsNotAWarning)
{
    CapturedLog log("velmora=debug");
    run_task([]() -> Task<void> {
        auto executor = co_await asio::this_coro::executor;
        spawn_detached(
            executor,
            []() -> Task<void> { throw boost::system::system_error(asio::error::operation_aborted); },
            "cancelled-task");
        co_await yield();
        co_await yield();
    });
    EXPECT_EQ(log.count_containing("DEBUG velmora_lib::runtime: task cancelled-task was cancelled"), 1u);
    EXPECT_EQ(log.count_containing("WARN"), 0u);
}

TEST(Runtime, WorkersBlockingPoolAndBlockOn)
{
    Runtime runtime;
    EXPECT_EQ(runtime.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
    auto result = block_on(runtime.executor(), [&]() -> Task<std::string> {
        std::string caller = std::string(current_thread_name());
        auto pool_thread = co_await runtime.run_blocking([] { return std::string(current_thread_name()); });
        // Back on a worker after the blocking call.
        co_return caller + "|" + pool_thread + "|" + std::string(current_thread_name());
    }());
    EXPECT_EQ(result, "velmora-runtime|velmora-blocking|velmora-runtime");

    EXPECT_THROW(
        block_on(runtime.executor(), runtime.run_blocking([] { throw std::runtime_error("disk full"); })),
        std::runtime_error);
    block_on(runtime.executor(), runtime.run_blocking([] {}));
}

// The real-time loop is one thread of its own. Tasks left suspended on it and on the workers,
// each owning a timer of the other loop, are destroyed with the runtime without touching a loop
// that is already gone (the sanitized build reports it when they do).
TEST(Runtime, RealtimeLoopRunsOnOneThreadAndEndsWithTheRuntime)
{
    auto runtime = std::make_unique<Runtime>(RuntimeConfig { .worker_threads = 2 });
    auto names = block_on(runtime->realtime_executor(), []() -> Task<std::string> {
        std::string before = std::string(current_thread_name());
        const auto id = std::this_thread::get_id();
        co_await sleep_for(std::chrono::milliseconds(1));
        co_return before + (std::this_thread::get_id() == id ? "|same thread" : "|another thread");
    }());
    EXPECT_EQ(names, "velmora-realtime|same thread");

    auto wait_forever = [](Executor timer_home) -> Task<void> {
        asio::steady_timer timer(timer_home, std::chrono::hours(1));
        co_await timer.async_wait(checked_tuple_awaitable);
    };
    auto ignore = [](std::exception_ptr) {};
    asio::co_spawn(runtime->realtime_executor(), wait_forever(runtime->executor()), ignore);
    asio::co_spawn(runtime->executor(), wait_forever(runtime->realtime_executor()), ignore);
    // Both waits have started before the runtime goes.
    block_on(runtime->realtime_executor(), sleep_for(std::chrono::milliseconds(5)));
    block_on(runtime->executor(), sleep_for(std::chrono::milliseconds(5)));
    runtime.reset();
}

// Asio counts a task and the operation it waits on as work of the executor it runs on; a loop
// that counted them would wait at its end for the tasks the other loop's queue holds. Asked for
// counted work, in any form and on any of the runtime's executors, they give none.
TEST(Runtime, ItsExecutorsCountNoTaskAsWork)
{
    Runtime runtime(RuntimeConfig { .worker_threads = 1 });
    using asio::execution::outstanding_work;
    const std::vector<std::pair<const char*, Executor>> executors {
        { "workers", runtime.executor() },
        { "strand", runtime.make_strand() },
        { "real-time loop", runtime.realtime_executor() },
        { "serialized real-time loop", serialized(runtime.realtime_executor()) },
    };
    for (const auto& [name, executor] : executors) {
        SCOPED_TRACE(name);
        // Type-erased, as co_spawn and every handler ask (an Executor answers the query through
        // the property it may be asked to prefer), and on the loop's executor itself.
        const Executor erased = asio::prefer(executor, outstanding_work.tracked);
        EXPECT_EQ(asio::query(erased, outstanding_work.tracked), outstanding_work.untracked);
        if (const auto* loop = unstranded(executor).target<RuntimeLoopExecutor>()) {
            EXPECT_EQ(asio::query(asio::prefer(*loop, outstanding_work.tracked), outstanding_work),
                outstanding_work.untracked);
        } else {
            ADD_FAILURE() << "not on one of the runtime's loops";
        }
    }
}

// On the multi-threaded runtime a deadline's timer or a join set's abort cancels a task that
// may be resuming on another worker at that very moment. Each round lets the cancellation and
// the task's own completion meet; a cancellation that is not serialised with its task shows up
// as a use-after-free in the sanitized build (or a crash in any build).
TEST(Runtime, DeadlinesAndAbortsMeetCompletionsSafelyOnManyWorkers)
{
    constexpr int tasks = 8;
    constexpr int rounds = 120;
    constexpr auto step = 100us;
    std::atomic<int> finished { 0 };
    std::promise<void> all_finished;
    PermitSignal bell;
    auto rounds_of_races = [&](Runtime& runtime) -> Task<void> {
        for (int round = 0; round < rounds; ++round) {
            switch (round % 4) {
            case 0:
                // The operation and the timer end together.
                (void)co_await with_timeout(sleep_for(step), step);
                break;
            case 1: {
                JoinSet<void> set(co_await asio::this_coro::executor);
                set.spawn(sleep_for(step));
                set.spawn(sleep_for(step));
                co_await sleep_for(step);
                set.abort_all();
                (void)co_await set.join_all();
                break;
            }
            case 2:
                // A blocking call cannot be cancelled; the deadline must still be safe.
                (void)co_await with_timeout(
                    runtime.run_blocking([&] { std::this_thread::sleep_for(step); }), step);
                break;
            case 3:
                // Our own waiters: another task's notification may arrive as the deadline passes.
                bell.notify();
                (void)co_await with_timeout(bell.wait(), step);
                break;
            }
        }
        if (++finished == tasks) all_finished.set_value();
    };
    // Declared last, so its workers are joined before anything the tasks use goes away.
    Runtime runtime(RuntimeConfig { .worker_threads = 4 });
    for (int task = 0; task < tasks; ++task) {
        // Tasks on strands of their own, and tasks straight on the workers.
        if (task % 2 == 0)
            spawn_detached(
                runtime.executor(), [&] { return rounds_of_races(runtime); }, "races");
        else
            asio::co_spawn(runtime.executor(), rounds_of_races(runtime), asio::detached);
    }
    get_bounded(all_finished.get_future(), "the racing tasks never all finished");
    EXPECT_EQ(finished.load(), tasks);
}

// What the installed namer and raiser were given, from any thread.
std::mutex recorded_mutex;
std::vector<std::string>* recorded_names = nullptr;
std::vector<std::string>* recorded_raises = nullptr;
void record_os_name(std::string_view name)
{
    std::lock_guard lock(recorded_mutex);
    if (recorded_names) recorded_names->emplace_back(name);
}
void record_raise(std::string_view name)
{
    std::lock_guard lock(recorded_mutex);
    if (recorded_raises) recorded_raises->emplace_back(name);
}

// Installed before the runtime is made, the namer names each of its threads as it starts, and
// the real-time loop alone asks for a raised priority.
TEST(Runtime, EveryThreadGivesTheInstalledNamerItsName)
{
    std::vector<std::string> names;
    std::vector<std::string> raises;
    recorded_names = &names;
    recorded_raises = &raises;
    set_os_thread_namer(record_os_name);
    set_priority_raiser(record_raise);
    // Its destruction joins every thread, each of which named itself first.
    std::make_unique<Runtime>(RuntimeConfig { .worker_threads = 2, .blocking_threads = 3 }).reset();
    set_os_thread_namer(nullptr);
    set_priority_raiser(nullptr);
    recorded_names = nullptr;
    recorded_raises = nullptr;

    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
        (std::vector<std::string> { "velmora-blocking", "velmora-blocking", "velmora-blocking",
            "velmora-realtime", "velmora-runtime", "velmora-runtime" }));
    EXPECT_EQ(raises, (std::vector<std::string> { "velmora-realtime" }));
}

TEST(ProgramThread, NamedThreadStopsOnTheFlag)
{
    std::vector<std::string> names;
    recorded_names = &names;
    set_os_thread_namer(record_os_name);

    StopFlag stop;
    std::promise<std::string> name_inside;
    std::atomic<int> passes { 0 };
    auto thread = ProgramThread::start("peer-prune", [&] {
        name_inside.set_value(std::string(current_thread_name()));
        // A 20 s pass interval; the stop flag ends the wait early.
        while (!stop.wait_for(std::chrono::seconds(20)))
            ++passes;
    });
    ASSERT_TRUE(thread.has_value());
    EXPECT_EQ(thread->name(), "velmora-peer-prune");
    EXPECT_EQ(get_bounded(name_inside.get_future(), "the thread never started"), "velmora-peer-prune");
    stop.request_stop();
    thread->join();
    EXPECT_EQ(passes.load(), 0);
    EXPECT_TRUE(stop.wait_for(never)) << "returns at once once stopped";
    set_os_thread_namer(nullptr);
    recorded_names = nullptr;
    EXPECT_EQ(names, (std::vector<std::string> { "velmora-peer-prune" }));
}

TEST(ProgramThread, StopHandlersRunOnceAndNotAfterTheirRegistrationIsDropped)
{
    StopFlag stop;
    int kept = 0, dropped = 0, late = 0;
    auto keep = stop.on_stop([&] { ++kept; });
    {
        auto drop = stop.on_stop([&] { ++dropped; });
    }
    stop.request_stop();
    stop.request_stop();
    auto after = stop.on_stop([&] { ++late; });
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(late, 1) << "a handler registered after the stop runs at once";
}

TEST(ProgramThread, ExceptionEndsOnlyThatThread)
{
    CapturedLog log("velmora=info");
    auto thread = ProgramThread::start("displays", [] { throw std::runtime_error("display lost"); });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    EXPECT_EQ(log.count_containing(
                  " WARN velmora_lib::runtime: thread velmora-displays ended abnormally: display lost"),
        1u);
}

TEST(Guarded, CopyAndUpdateUnderTheLock)
{
    Guarded<std::vector<int>> numbers;
    numbers.with([](std::vector<int>& values) { values.push_back(1); });
    numbers.lock()->push_back(2);
    EXPECT_EQ(numbers.copy(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ(held_guards(), 0u);

    SharedGuarded<std::string> name(std::string("desk"));
    EXPECT_EQ(name.with_read([](const std::string& value) { return value.size(); }), 4u);
    name.write()->append("-1");
    EXPECT_EQ(name.copy(), "desk-1");
    {
        auto guard = name.read();
        EXPECT_EQ(held_guards(), guard_checks_enabled ? 1u : 0u);
    }
    EXPECT_EQ(held_guards(), 0u);
}

std::vector<std::string> violations;
void record_violation(std::string_view await_point, std::size_t)
{
    violations.emplace_back(await_point);
}

TEST(GuardCheck, FiresWhenAGuardIsHeldAcrossAnAwait)
{
    if (!guard_checks_enabled) GTEST_SKIP() << "the check exists in debug builds only";
    violations.clear();
    auto previous = set_guard_violation_handler(record_violation);
    Guarded<int> state(std::in_place, 0);
    run_task([&]() -> Task<void> {
        PermitSignal signal;
        signal.notify();
        {
            auto guard = state.lock();
            ++*guard;
            co_await signal.wait(); // wrong: the guard is still alive here
        }
        // Right: copy, release, then wait.
        int copy = state.copy();
        signal.notify();
        co_await signal.wait();
        EXPECT_EQ(copy, 1);

        // Library operations through the checked token are covered too.
        asio::steady_timer library_timer(co_await asio::this_coro::executor, 0ms);
        {
            auto guard = state.lock();
            auto [error] = co_await library_timer.async_wait(checked_tuple_awaitable);
            EXPECT_FALSE(error);
        }
        // And the program's own timers and sockets check without being asked.
        Timer timer(co_await asio::this_coro::executor, 0ms);
        {
            auto guard = state.lock();
            auto [error] = co_await timer.async_wait();
            EXPECT_FALSE(error);
        }
        const auto executor = co_await asio::this_coro::executor;
        TcpAcceptor acceptor(executor, { asio::ip::address_v4::loopback(), 0 });
        TcpSocket client(executor);
        client.connect(acceptor.local_endpoint());
        TcpSocket server = acceptor.accept();
        const std::array<char, 1> byte { 'x' };
        {
            auto guard = state.lock();
            auto [error, written] = co_await asio::async_write(client, asio::buffer(byte));
            EXPECT_FALSE(error);
        }
        std::array<char, 1> received {};
        auto [error, read] = co_await asio::async_read(server, asio::buffer(received));
        EXPECT_EQ(received, byte) << error.message();
    });
    set_guard_violation_handler(previous);
    EXPECT_EQ(violations,
        (std::vector<std::string> { "PermitSignal::wait", "an asynchronous operation",
            "an asynchronous operation", "an asynchronous operation" }));
}

TEST(GuardCheckDeathTest, DefaultHandlerAbortsTheTest)
{
    if (!guard_checks_enabled) GTEST_SKIP() << "the check exists in debug builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Guarded<int> state;
            run_task([&]() -> Task<void> {
                PermitSignal signal;
                signal.notify();
                auto guard = state.lock();
                co_await signal.wait();
            });
        },
        "1 guard\\(s\\) held across the await point PermitSignal::wait");
}

} // namespace
} // namespace velmora::async
