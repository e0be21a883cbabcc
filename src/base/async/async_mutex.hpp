#pragma once
// A mutex for coroutines: waiters queue in FIFO order and suspend instead of blocking a
// thread. The guard may be held across co_await (that is what it is for: one task at a time
// on a link), and it may be released on any thread. Unlocking hands the lock straight to the
// oldest waiter, so a stream of new lockers cannot overtake it.
//
//   auto guard = co_await mutex.lock();
//   if (auto guard = mutex.try_lock()) { ... }

#include "base/async/task.hpp"
#include "base/async/wait_queue.hpp"

#include <memory>
#include <optional>

namespace velmora::async {

class AsyncMutex;

class AsyncMutexGuard {
public:
    AsyncMutexGuard(AsyncMutexGuard&& other) noexcept
        : m_mutex(std::exchange(other.m_mutex, nullptr))
    {
    }
    AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept;
    ~AsyncMutexGuard() { unlock(); }

    // Releases early; the destructor then does nothing.
    void unlock();
    bool owns_lock() const { return m_mutex != nullptr; }

private:
    friend class AsyncMutex;
    explicit AsyncMutexGuard(AsyncMutex* mutex)
        : m_mutex(mutex)
    {
    }
    AsyncMutex* m_mutex;
};

class AsyncMutex {
public:
    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Suspends until the lock is ours. A cancelled wait leaves the queue and throws
    // operation_aborted; it never takes the lock.
    Task<AsyncMutexGuard> lock();

    // The lock when it is free and nobody waits; never suspends.
    std::optional<AsyncMutexGuard> try_lock();

    bool is_locked() const;
    std::size_t waiting() const;

private:
    friend class AsyncMutexGuard;
    void unlock();

    struct State {
        std::mutex mutex;
        detail::WaitQueue waiters;
        bool locked = false;
    };
    // Shared with cancellation handlers, which may run after a wait ended.
    std::shared_ptr<State> m_state;
};

} // namespace velmora::async
