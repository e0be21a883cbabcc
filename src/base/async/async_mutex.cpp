#include "base/async/async_mutex.hpp"

#include "base/async/guard_check.hpp"

namespace velmora::async {

AsyncMutexGuard& AsyncMutexGuard::operator=(AsyncMutexGuard&& other) noexcept
{
    if (this != &other) {
        unlock();
        m_mutex = std::exchange(other.m_mutex, nullptr);
    }
    return *this;
}

void AsyncMutexGuard::unlock()
{
    if (auto* mutex = std::exchange(m_mutex, nullptr)) mutex->unlock();
}

AsyncMutex::AsyncMutex()
    : m_state(std::make_shared<State>())
{
}

Task<AsyncMutexGuard> AsyncMutex::lock()
{
    check_no_guard_held("AsyncMutex::lock");
    // Either we take a free lock, or a releasing holder hands it to us when we reach the
    // front of the queue: in both cases `locked` stays true on our behalf.
    co_await detail::async_wait_on(
        m_state,
        [](State& state) {
            if (state.locked || !state.waiters.empty()) return false;
            state.locked = true;
            return true;
        },
        asio::use_awaitable_t<Executor> {});
    co_return AsyncMutexGuard(this);
}

std::optional<AsyncMutexGuard> AsyncMutex::try_lock()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->locked || !m_state->waiters.empty()) return std::nullopt;
    m_state->locked = true;
    return AsyncMutexGuard(this);
}

void AsyncMutex::unlock()
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->waiters.empty()) {
        m_state->locked = false;
        return;
    }
    auto next = m_state->waiters.pop_front();
    lock.unlock();
    detail::resume(std::move(next), {});
}

bool AsyncMutex::is_locked() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->locked;
}

std::size_t AsyncMutex::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiters.size();
}

} // namespace velmora::async
