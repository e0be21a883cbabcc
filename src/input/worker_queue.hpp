#pragma once
// The queue of one worker thread whose work a sender may also do itself: a ThreadQueue plus the
// turn to run work.
//
// Items run one at a time and in sending order, whoever runs them. While nothing is queued and
// the worker is between items, run_here_if_idle() runs a sender's work on the sender's own
// thread, which spares waking the worker (a thread wake-up costs more than most items). The
// turn to run work is held by one thread at a time: the worker for each item it takes, a sender
// for the work it runs here. The turn is kept under the queue's own lock, so that taking an
// item and taking the turn are one step.

#include "input/thread_queue.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::input {

template <typename T> class WorkerQueue : private ThreadQueue<T> {
    using Queue = ThreadQueue<T>;

public:
    // False when the worker is gone; the item is dropped.
    using Queue::send;
    // Ends the worker's current wait, or its next one, without an item.
    using Queue::closed;
    using Queue::empty;
    using Queue::interrupt;

    // Runs `work` now, on this thread, when nothing is queued, no one else has the turn and the
    // queue is open; false (nothing ran) otherwise, and the caller sends its item instead.
    template <typename Work> bool run_here_if_idle(Work&& work)
    {
        {
            std::lock_guard lock(this->queue_mutex());
            if (this->closed_locked() || m_turn_taken || !this->empty_locked()) return false;
            m_turn_taken = true;
        }
        const TurnEnd end { *this };
        std::forward<Work>(work)();
        return true;
    }

    // The worker's: waits up to `timeout` for an item and for the turn, then runs `work` with
    // the item. False when nothing ran: on time-out, after interrupt() or once closed and empty.
    template <typename Work> bool run_next_for(std::chrono::steady_clock::duration timeout, Work&& work)
    {
        std::optional<T> item;
        const bool taken = this->receive_when(
            timeout, [&] { return !m_turn_taken; },
            [&](T&& next) {
                item.emplace(std::move(next));
                m_turn_taken = true;
            });
        if (!taken) return false;
        const TurnEnd end { *this };
        std::forward<Work>(work)(*item);
        return true;
    }

    // Runs `work` with the turn, waiting for a sender that has it: work of the worker's own
    // that must not run beside an item.
    template <typename Work> void run_with_turn(Work&& work)
    {
        {
            std::unique_lock lock(this->queue_mutex());
            wait_for_turn(lock);
            m_turn_taken = true;
        }
        const TurnEnd end { *this };
        std::forward<Work>(work)();
    }

    // Closes and hands back what was still queued, so nothing sent before the close is lost.
    // Work a sender runs at that moment finishes on its own; senders run nothing afterwards.
    std::deque<T> close_and_take()
    {
        return this->close_and_take_after(
            [this](std::unique_lock<std::mutex>& lock) { wait_for_turn(lock); });
    }

private:
    void wait_for_turn(std::unique_lock<std::mutex>& lock)
    {
        ++m_turn_waiters;
        m_turn_free.wait(lock, [&] { return !m_turn_taken; });
        --m_turn_waiters;
    }

    // Gives the turn back, also when the work throws. Wakes the worker only for what was
    // queued meanwhile, and a waiter only for the turn: an idle worker sleeps through a
    // sender's own work.
    struct TurnEnd {
        WorkerQueue& queue;
        explicit TurnEnd(WorkerQueue& owner)
            : queue(owner)
        {
        }
        TurnEnd(const TurnEnd&) = delete;
        TurnEnd& operator=(const TurnEnd&) = delete;
        ~TurnEnd()
        {
            bool wake_worker = false;
            bool wake_waiter = false;
            {
                std::lock_guard lock(queue.queue_mutex());
                queue.m_turn_taken = false;
                wake_worker = !queue.empty_locked();
                wake_waiter = queue.m_turn_waiters > 0;
            }
            if (wake_worker) queue.notify_receiver();
            if (wake_waiter) queue.m_turn_free.notify_all();
        }
    };

    // Guarded by the queue's lock.
    std::condition_variable m_turn_free;
    bool m_turn_taken = false;
    int m_turn_waiters = 0;
};

} // namespace velmora::input
