#include "base/async/signal.hpp"

#include "base/async/guard_check.hpp"

namespace velmora::async {

PermitSignal::PermitSignal()
    : m_state(std::make_shared<State>())
{
}

void PermitSignal::notify()
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->waiters.empty()) {
        m_state->permit = true;
        return;
    }
    auto waiter = m_state->waiters.pop_front();
    lock.unlock();
    detail::resume(std::move(waiter), {});
}

Task<void> PermitSignal::wait()
{
    check_no_guard_held("PermitSignal::wait");
    co_await detail::async_wait_on(
        m_state, [](State& state) { return std::exchange(state.permit, false); },
        asio::use_awaitable_t<Executor> {});
}

bool PermitSignal::try_take()
{
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->permit, false);
}

bool PermitSignal::has_permit() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->permit;
}

std::size_t PermitSignal::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiters.size();
}

NotifyAllSignal::NotifyAllSignal()
    : m_state(std::make_shared<State>())
{
}

void NotifyAllSignal::notify_all()
{
    std::unique_lock lock(m_state->mutex);
    ++m_state->epoch;
    auto waiters = m_state->waiters.take_all();
    lock.unlock();
    for (auto& waiter : waiters)
        detail::resume(std::move(waiter), {});
}

std::uint64_t NotifyAllSignal::epoch() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->epoch;
}

Task<void> NotifyAllSignal::wait_after(std::uint64_t seen_epoch)
{
    check_no_guard_held("NotifyAllSignal::wait");
    co_await detail::async_wait_on(
        m_state, [seen_epoch](State& state) { return state.epoch > seen_epoch; },
        asio::use_awaitable_t<Executor> {});
}

Task<void> NotifyAllSignal::wait()
{
    return wait_after(epoch());
}

std::size_t NotifyAllSignal::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiters.size();
}

} // namespace velmora::async
