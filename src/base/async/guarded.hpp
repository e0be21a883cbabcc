#pragma once
// Shared state under a lock. The only way to reach the value is through a guard, and a guard
// is for copying or updating: it must not live across co_await (checked in debug builds,
// see guard_check.hpp). Take what you need, let the guard go, then wait.
//
//   Guarded<PeerTable> peers;
//   auto copy = peers.lock()->snapshot();          // guard ends with the statement
//   peers.with([&](PeerTable& table) { table.erase(id); });

#include "base/async/guard_check.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace velmora::async {

template <typename T, typename Lock> class Guard {
public:
    Guard(T& value, Lock lock)
        : m_lock(std::move(lock))
        , m_value(&value)
    {
    }

    T& operator*() const { return *m_value; }
    T* operator->() const { return m_value; }

private:
    // The mark is taken after the lock and released before it.
    Lock m_lock;
    HeldGuardMark m_mark;
    T* m_value;
};

template <typename T, typename Mutex = std::mutex> class Guarded {
public:
    Guarded() = default;
    template <typename... Args>
    explicit Guarded(std::in_place_t, Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }

    [[nodiscard]] Guard<T, std::unique_lock<Mutex>> lock() { return { m_value, std::unique_lock(m_mutex) }; }

    // Runs `function` with the value under the lock and returns its result.
    template <typename Function> decltype(auto) with(Function&& function)
    {
        auto guard = lock();
        return std::forward<Function>(function)(*guard);
    }

    // A copy of the value, taken under the lock.
    T copy()
    {
        auto guard = lock();
        return *guard;
    }

private:
    Mutex m_mutex;
    T m_value {};
};

// Shared state under a read-write lock.
template <typename T, typename Mutex = std::shared_mutex> class SharedGuarded {
public:
    SharedGuarded() = default;
    explicit SharedGuarded(T value)
        : m_value(std::move(value))
    {
    }

    [[nodiscard]] Guard<const T, std::shared_lock<Mutex>> read() const
    {
        return { m_value, std::shared_lock(m_mutex) };
    }
    [[nodiscard]] Guard<T, std::unique_lock<Mutex>> write() { return { m_value, std::unique_lock(m_mutex) }; }

    template <typename Function> decltype(auto) with_read(Function&& function) const
    {
        auto guard = read();
        return std::forward<Function>(function)(*guard);
    }
    template <typename Function> decltype(auto) with_write(Function&& function)
    {
        auto guard = write();
        return std::forward<Function>(function)(*guard);
    }
    T copy() const
    {
        auto guard = read();
        return *guard;
    }

private:
    mutable Mutex m_mutex;
    T m_value {};
};

} // namespace velmora::async
