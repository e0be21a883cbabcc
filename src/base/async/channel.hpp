#pragma once
// A multi-producer, single-consumer channel for handing work between tasks.
//
// Senders are copyable handles; when the last one is gone the receiver sees the end once the
// queue is empty. When the receiver is gone, sends fail. A channel is unbounded or holds at
// most `capacity` items; try_send never waits and reports a full or closed channel.
//
// Waiting and taking are apart on purpose: wait_ready() takes nothing, so racing it against a
// deadline (with_timeout) can never drop an item; the caller then takes with try_receive().
//
//   auto [sender, receiver] = async::make_channel<Request>();
//   sender.try_send(request);
//   while (auto item = co_await receiver.receive()) { ... }

#include "base/async/guard_check.hpp"
#include "base/async/task.hpp"
#include "base/async/wait_queue.hpp"

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::async {

namespace detail {

template <typename T> struct ChannelState {
    std::mutex mutex;
    WaitQueue waiters; // the receiver, at most one
    std::deque<T> items;
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
    std::size_t senders = 0;
    bool receiver_alive = true;

    bool ready() const { return !items.empty() || senders == 0; }
};

template <typename T> void wake_receiver(std::unique_lock<std::mutex>& lock, ChannelState<T>& state)
{
    if (state.waiters.empty()) return;
    auto waiter = state.waiters.pop_front();
    lock.unlock();
    resume(std::move(waiter), {});
}

} // namespace detail

template <typename T> class ChannelSender {
public:
    ChannelSender() = default;
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
        attach();
    }
    ChannelSender(const ChannelSender& other)
        : m_state(other.m_state)
    {
        attach();
    }
    ChannelSender(ChannelSender&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    ChannelSender& operator=(ChannelSender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~ChannelSender() { reset(); }

    // False (and the item is dropped) when the channel is full, its receiver is gone, or this
    // handle is empty.
    bool try_send(T item)
    {
        if (!m_state) return false;
        std::unique_lock lock(m_state->mutex);
        if (!m_state->receiver_alive || m_state->items.size() >= m_state->capacity) return false;
        m_state->items.push_back(std::move(item));
        detail::wake_receiver(lock, *m_state);
        return true;
    }

    bool receiver_gone() const
    {
        if (!m_state) return true;
        std::lock_guard lock(m_state->mutex);
        return !m_state->receiver_alive;
    }

    explicit operator bool() const { return m_state != nullptr; }

    void reset()
    {
        if (!m_state) return;
        {
            // The lock ends before the handle: the last handle frees the mutex with the state.
            std::unique_lock lock(m_state->mutex);
            if (--m_state->senders == 0) detail::wake_receiver(lock, *m_state);
        }
        m_state.reset();
    }

private:
    void attach()
    {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T> class ChannelReceiver {
public:
    ChannelReceiver() = default;
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept
    {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // The oldest item, without waiting.
    std::optional<T> try_receive()
    {
        if (!m_state) return std::nullopt;
        std::lock_guard lock(m_state->mutex);
        if (m_state->items.empty()) return std::nullopt;
        T item = std::move(m_state->items.front());
        m_state->items.pop_front();
        return item;
    }

    // Returns once an item waits or every sender is gone; takes nothing.
    Task<void> wait_ready()
    {
        check_no_guard_held("ChannelReceiver::wait_ready");
        co_await detail::async_wait_on(
            m_state, [](detail::ChannelState<T>& state) { return state.ready(); },
            asio::use_awaitable_t<Executor> {});
    }

    // The next item; nullopt once every sender is gone and the queue is empty.
    Task<std::optional<T>> receive()
    {
        for (;;) {
            if (auto item = try_receive()) co_return item;
            if (senders_gone()) co_return std::nullopt;
            co_await wait_ready();
        }
    }

    bool senders_gone() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0 && m_state->items.empty();
    }

    std::size_t queued() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->items.size();
    }

    explicit operator bool() const { return m_state != nullptr; }

    // Refuses further sends; what is queued is dropped with the receiver.
    void close()
    {
        if (!m_state) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            dropped.swap(m_state->items);
        }
        m_state.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T> struct ChannelEnds {
    ChannelSender<T> sender;
    ChannelReceiver<T> receiver;
};

// Unbounded unless a capacity is given.
template <typename T>
ChannelEnds<T> make_channel(std::size_t capacity = std::numeric_limits<std::size_t>::max())
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    ChannelSender<T> sender(state);
    return ChannelEnds<T> { std::move(sender), ChannelReceiver<T>(std::move(state)) };
}

} // namespace velmora::async
