#pragma once
// Wake-up signals for coroutines.
//
// PermitSignal (one permit): notify() wakes the oldest waiter; when nobody waits it leaves a
// single permit, which the next wait() takes without suspending. Several notifications
// while nobody waits still leave one permit. A loop that waits at the top of each pass thus
// never misses a wake-up given during a pass: it runs one more pass at once.
//
// NotifyAllSignal: notify_all() wakes every current waiter and is not remembered. Each
// notification raises an epoch; to avoid losing a wake-up between checking a condition and
// waiting, read epoch() first, check, then wait_after(epoch) (which returns at once when a
// notification came in between).

#include "base/async/task.hpp"
#include "base/async/wait_queue.hpp"

#include <cstdint>
#include <memory>

namespace velmora::async {

class PermitSignal {
public:
    PermitSignal();
    PermitSignal(const PermitSignal&) = delete;
    PermitSignal& operator=(const PermitSignal&) = delete;

    void notify();
    // Suspends until notified (or takes the stored permit). A cancelled wait throws
    // operation_aborted and takes nothing.
    Task<void> wait();
    // Takes the stored permit without waiting.
    bool try_take();
    bool has_permit() const;
    std::size_t waiting() const;

private:
    struct State {
        std::mutex mutex;
        detail::WaitQueue waiters;
        bool permit = false;
    };
    std::shared_ptr<State> m_state;
};

class NotifyAllSignal {
public:
    NotifyAllSignal();
    NotifyAllSignal(const NotifyAllSignal&) = delete;
    NotifyAllSignal& operator=(const NotifyAllSignal&) = delete;

    void notify_all();
    std::uint64_t epoch() const;
    // Suspends until a notification newer than `seen_epoch`.
    Task<void> wait_after(std::uint64_t seen_epoch);
    // Suspends until the next notification.
    Task<void> wait();
    std::size_t waiting() const;

private:
    struct State {
        std::mutex mutex;
        detail::WaitQueue waiters;
        std::uint64_t epoch = 0;
    };
    std::shared_ptr<State> m_state;
};

} // namespace velmora::async
