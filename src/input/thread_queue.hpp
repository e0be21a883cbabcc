#pragma once
// An unbounded queue handing work from any number of threads to one receiving thread.
//
// Sending never blocks. The receiver's end closes the queue when it goes, so a sender learns
// that the worker is gone from send() returning false instead of queueing into nothing.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::input {

template <typename T> class ThreadQueue {
public:
    // False when the receiver is gone; the item is dropped.
    bool send(T item)
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) return false;
            m_items.push_back(std::move(item));
            wake = m_on_send;
        }
        m_changed.notify_one();
        if (wake) wake();
        return true;
    }

    // Waits up to `timeout` for an item; none on time-out, after interrupt() or once closed
    // and empty.
    std::optional<T> receive_for(std::chrono::steady_clock::duration timeout)
    {
        std::optional<T> item;
        receive_when(
            timeout, [] { return true; }, [&](T&& taken) { item.emplace(std::move(taken)); });
        return item;
    }

    // Ends the receiver's current wait, or its next one, without an item: it has something
    // else to look at (the exit), so it need not wake at intervals to look.
    void interrupt()
    {
        {
            std::lock_guard lock(m_mutex);
            m_interrupted = true;
        }
        m_changed.notify_all();
    }

    std::optional<T> try_receive()
    {
        std::lock_guard lock(m_mutex);
        return pop_locked();
    }

    // Called after every send, outside the lock: lets an asynchronous receiver wake itself.
    void set_on_send(std::function<void()> wake)
    {
        std::lock_guard lock(m_mutex);
        m_on_send = std::move(wake);
    }

    // The receiver is gone: later sends fail; what is queued is dropped.
    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_items.clear();
        }
        m_changed.notify_all();
    }
    // Closes and hands back what was still queued, so nothing sent before the close is lost.
    std::deque<T> close_and_take()
    {
        return close_and_take_after([](std::unique_lock<std::mutex>&) {});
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

protected:
    // For a queue that keeps more state of its own under this queue's lock.

    // Waits up to `timeout` for an item that `may_take` (called under the lock) allows; the
    // item goes to `take`, also under the lock. False when nothing was taken: on time-out, after
    // interrupt() or once closed and empty.
    template <typename MayTake, typename Take>
    bool receive_when(std::chrono::steady_clock::duration timeout, MayTake may_take, Take take)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(
            lock, timeout, [&] { return (!m_items.empty() && may_take()) || m_closed || m_interrupted; });
        m_interrupted = false;
        if (m_items.empty() || !may_take()) return false;
        take(pop_locked().value());
        return true;
    }

    // Closes, lets `before_taking` wait under the lock (it may release it while waiting), then
    // hands back what is queued.
    template <typename BeforeTaking> std::deque<T> close_and_take_after(BeforeTaking before_taking)
    {
        std::deque<T> rest;
        {
            std::unique_lock lock(m_mutex);
            m_closed = true;
            before_taking(lock);
            rest.swap(m_items);
        }
        m_changed.notify_all();
        return rest;
    }

    // Under the lock.
    bool closed_locked() const { return m_closed; }
    bool empty_locked() const { return m_items.empty(); }
    std::mutex& queue_mutex() const { return m_mutex; }
    // Wakes a receiver that waits in receive_when for what `may_take` now allows.
    void notify_receiver() { m_changed.notify_all(); }

private:
    std::optional<T> pop_locked()
    {
        if (m_items.empty()) return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    std::function<void()> m_on_send;
    bool m_closed = false;
    bool m_interrupted = false;
};

} // namespace velmora::input
