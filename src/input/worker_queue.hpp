#pragma once
// The queue of one worker thread whose work a sender may also do itself.
//
// Items run one at a time and in sending order, whoever runs them. While nothing is queued and
// the worker is between items, run_here_if_idle() runs a sender's work on the sender's own
// thread, which spares waking the worker (a thread wake-up costs more than most items). The
// turn to run work is held by one thread at a time: the worker for each item it takes, a sender
// for the work it runs here.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::input {

template <typename T> class WorkerQueue {
public:
    // False when the worker is gone; the item is dropped.
    bool send(T item)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) return false;
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
        return true;
    }

    // Runs `work` now, on this thread, when nothing is queued, no one else has the turn and the
    // queue is open; false (nothing ran) otherwise, and the caller sends its item instead.
    template <typename Work> bool run_here_if_idle(Work&& work)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_turn_taken || !m_items.empty()) return false;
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
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, timeout,
                [&] { return (!m_items.empty() && !m_turn_taken) || m_closed || m_interrupted; });
            m_interrupted = false;
            if (m_items.empty() || m_turn_taken) return false;
            item.emplace(std::move(m_items.front()));
            m_items.pop_front();
            m_turn_taken = true;
        }
        const TurnEnd end { *this };
        std::forward<Work>(work)(*item);
        return true;
    }

    // Runs `work` with the turn, waiting for a sender that has it: work of the worker's own
    // that must not run beside an item.
    template <typename Work> void run_with_turn(Work&& work)
    {
        {
            std::unique_lock lock(m_mutex);
            wait_for_turn(lock);
            m_turn_taken = true;
        }
        const TurnEnd end { *this };
        std::forward<Work>(work)();
    }

    // Ends the worker's current wait, or its next one, without an item.
    void interrupt()
    {
        {
            std::lock_guard lock(m_mutex);
            m_interrupted = true;
        }
        m_changed.notify_all();
    }

    // Closes and hands back what was still queued, so nothing sent before the close is lost.
    // Work a sender runs at that moment finishes on its own; senders run nothing afterwards.
    std::deque<T> close_and_take()
    {
        std::deque<T> rest;
        {
            std::unique_lock lock(m_mutex);
            m_closed = true;
            wait_for_turn(lock);
            rest.swap(m_items);
        }
        m_changed.notify_all();
        return rest;
    }
    bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.empty();
    }

private:
    void wait_for_turn(std::unique_lock<std::mutex>& lock)
    {
        ++m_turn_waiters;
        m_changed.wait(lock, [&] { return !m_turn_taken; });
        --m_turn_waiters;
    }

    // Gives the turn back, also when the work throws. Wakes the worker only for what was
    // queued meanwhile or for a wait for the turn: an idle worker sleeps through a sender's
    // own work.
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
            bool wake = false;
            {
                std::lock_guard lock(queue.m_mutex);
                queue.m_turn_taken = false;
                wake = !queue.m_items.empty() || queue.m_turn_waiters > 0;
            }
            if (wake) queue.m_changed.notify_all();
        }
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_turn_taken = false;
    int m_turn_waiters = 0;
    bool m_closed = false;
    bool m_interrupted = false;
};

} // namespace velmora::input
