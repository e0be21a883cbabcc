#pragma once
// Internal: the FIFO of suspended waiters shared by the async mutex and the signals.
//
// Each primitive keeps its state and a WaitQueue under one std::mutex. A waiter is resumed by
// posting its handler to the handler's own executor (never inline on the thread that
// releases), and a waiter whose operation is cancelled leaves the queue and completes with
// operation_aborted.

#include "base/async/task.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::async::detail {

using WaitHandler = asio::any_completion_handler<void(boost::system::error_code)>;

struct Waiter {
    WaitHandler handler;
    // Keeps the handler's executor from running out of work while the waiter sleeps.
    asio::any_io_executor work;
    std::list<std::shared_ptr<Waiter>>::iterator position;
    bool queued = false;
};

using WaiterPtr = std::shared_ptr<Waiter>;

inline void resume(WaiterPtr waiter, boost::system::error_code error)
{
    auto handler = std::move(waiter->handler);
    auto executor = std::move(waiter->work);
    asio::post(executor, [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
}

class WaitQueue {
public:
    bool empty() const { return m_waiters.empty(); }
    std::size_t size() const { return m_waiters.size(); }

    // Removes the oldest waiter; the caller resumes it after unlocking.
    WaiterPtr pop_front()
    {
        WaiterPtr waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        waiter->queued = false;
        return waiter;
    }

    std::list<WaiterPtr> take_all()
    {
        std::list<WaiterPtr> all;
        all.swap(m_waiters);
        for (auto& waiter : all)
            waiter->queued = false;
        return all;
    }

    void push_back(WaiterPtr waiter)
    {
        m_waiters.push_back(waiter);
        waiter->position = std::prev(m_waiters.end());
        waiter->queued = true;
    }

    // True when the waiter was still queued and is now removed.
    bool remove(const WaiterPtr& waiter)
    {
        if (!waiter->queued) return false;
        m_waiters.erase(waiter->position);
        waiter->queued = false;
        return true;
    }

private:
    std::list<WaiterPtr> m_waiters;
};

// Starts a wait on `state` (which has `std::mutex mutex` and `WaitQueue waiters`).
// `ready(state)` runs under the lock: when it returns true the wait completes at once.
// Otherwise the handler is queued until the primitive resumes it.
template <typename State, typename Ready, typename Token>
auto async_wait_on(std::shared_ptr<State> state, Ready ready, Token&& token)
{
    return asio::async_initiate<Token, void(boost::system::error_code)>(
        [](auto handler, std::shared_ptr<State> state, Ready ready) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto work = asio::prefer(
                asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            auto waiter
                = std::make_shared<Waiter>(Waiter { WaitHandler(std::move(handler)), std::move(work) });
            std::unique_lock lock(state->mutex);
            if (ready(*state)) {
                lock.unlock();
                resume(std::move(waiter), {});
                return;
            }
            state->waiters.push_back(waiter);
            if (slot.is_connected()) {
                slot.assign([state, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
                    auto waiter = weak.lock();
                    if (!waiter) return;
                    std::unique_lock lock(state->mutex);
                    if (!state->waiters.remove(waiter)) return;
                    lock.unlock();
                    resume(std::move(waiter), asio::error::operation_aborted);
                });
            }
        },
        token, std::move(state), std::move(ready));
}

} // namespace velmora::async::detail
