// The worker queue whose senders may run their own item while the worker is idle: items run one
// at a time and in sending order, whichever thread runs them.

#include "input/worker_queue.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;

// What ran, in order, from whichever thread.
class QueueRunLog {
public:
    void add(int item)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(item);
    }
    std::vector<int> items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_items;
};

// A worker that runs items until the queue closes; `first` blocks until `release` is set.
struct BlockingQueueWorker {
    WorkerQueue<int>& queue;
    QueueRunLog& log;
    std::promise<void> took_first;
    std::promise<void> release;
    std::thread thread;

    BlockingQueueWorker(WorkerQueue<int>& queue, QueueRunLog& log)
        : queue(queue)
        , log(log)
        , thread([this] { run(); })
    {
    }
    ~BlockingQueueWorker()
    {
        // A test that failed early must not leave the worker blocked in its first item.
        try {
            release.set_value();
        } catch (const std::future_error&) {
        }
        queue.close_and_take();
        thread.join();
    }
    void run()
    {
        bool first = true;
        auto released = release.get_future();
        while (!queue.closed()) {
            queue.run_next_for(1h, [&](int item) {
                if (first) {
                    first = false;
                    took_first.set_value();
                    released.wait();
                }
                log.add(item);
            });
        }
    }
};

TEST(WorkerQueue, ASenderRunsItsItemItselfOnlyWhileTheWorkerIsIdleAndNothingWaits)
{
    WorkerQueue<int> queue;
    QueueRunLog log;
    BlockingQueueWorker worker(queue, log);

    ASSERT_TRUE(queue.send(1));
    worker.took_first.get_future().wait();
    // The worker is inside item 1: a sender must not run beside it, nor ahead of item 2.
    EXPECT_FALSE(queue.run_here_if_idle([&] { log.add(-1); }));
    ASSERT_TRUE(queue.send(2));
    EXPECT_FALSE(queue.run_here_if_idle([&] { log.add(-2); }));
    ASSERT_TRUE(queue.send(3));
    worker.release.set_value();

    // Once the worker has drained the queue, a sender's item runs here, at once.
    bool ran_here = false;
    for (int attempt = 0; attempt < 100'000 && !ran_here; ++attempt) {
        ran_here = queue.run_here_if_idle([&] { log.add(4); });
        if (!ran_here) std::this_thread::yield();
    }
    EXPECT_TRUE(ran_here);
    EXPECT_EQ(log.items(), (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(WorkerQueue, TheWorkerWaitsForASenderThatRunsItsItemBeforeTakingTheNext)
{
    WorkerQueue<int> queue;
    QueueRunLog log;
    std::promise<void> inside;
    std::promise<void> leave;
    std::thread sender([&] {
        EXPECT_TRUE(queue.run_here_if_idle([&] {
            inside.set_value();
            leave.get_future().wait();
            log.add(1);
        }));
    });
    inside.get_future().wait();
    // Sent while the sender runs its own: it must come after it.
    ASSERT_TRUE(queue.send(2));
    std::promise<void> own_work;
    std::thread worker([&] {
        // The worker's own work waits for the turn as well.
        queue.run_with_turn([&] { log.add(0); });
        own_work.set_value();
        while (queue.run_next_for(1h, [&](int item) { log.add(item); }) && !queue.empty()) { }
    });
    leave.set_value();
    sender.join();
    own_work.get_future().wait();
    worker.join();
    const auto items = log.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.front(), 1);
    EXPECT_EQ(items.back(), 2);
}

TEST(WorkerQueue, ClosingHandsBackWhatWaitsAndSendersRunNothingAfterwards)
{
    WorkerQueue<int> queue;
    ASSERT_TRUE(queue.send(1));
    ASSERT_TRUE(queue.send(2));
    EXPECT_EQ(queue.close_and_take(), (std::deque<int> { 1, 2 }));
    EXPECT_FALSE(queue.send(3));
    bool ran = false;
    EXPECT_FALSE(queue.run_here_if_idle([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(queue.run_next_for(0s, [](int) {}));
}

TEST(WorkerQueue, ItemsFromManySendersRunOneAtATimeInEachSendersOrder)
{
    constexpr int senders = 4;
    constexpr int per_sender = 2'000;
    WorkerQueue<int> queue;
    QueueRunLog log;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    auto run = [&](int item) {
        if (running.fetch_add(1) != 0) overlapped = true;
        log.add(item);
        running.fetch_sub(1);
    };
    std::atomic<bool> done { false };
    std::thread worker([&] {
        while (!done.load() || !queue.empty())
            queue.run_next_for(1ms, run);
    });
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < per_sender; ++i) {
                const int item = s * per_sender + i;
                if (!queue.run_here_if_idle([&] { run(item); })) EXPECT_TRUE(queue.send(item));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    done = true;
    worker.join();

    EXPECT_FALSE(overlapped);
    const auto items = log.items();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(senders * per_sender));
    std::vector<int> next(senders, 0);
    for (const int item : items) {
        const int s = item / per_sender;
        EXPECT_EQ(item % per_sender, next[s]) << "sender " << s << " out of order";
        next[s] = item % per_sender + 1;
    }
}

} // namespace
} // namespace velmora::input
