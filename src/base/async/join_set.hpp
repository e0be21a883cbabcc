#pragma once
// A set of tasks whose outcomes are collected in the order they finish.
//
// Each outcome carries the id spawn() returned and either the task's value or, when the task
// threw, the exception as its own outcome; one failing task ends nothing else. Destroying
// the set (or abort_all()) asks the tasks still running to stop; their outcomes are then
// dropped.
//
//   JoinSet<Result<void>> sends(executor);
//   for (auto& member : members) sends.spawn(send_to(member));
//   while (auto outcome = co_await sends.next()) { ... }

#include "base/async/guard_check.hpp"
#include "base/async/strand.hpp"
#include "base/async/task.hpp"
#include "base/async/wait_queue.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::async {

template <typename T> struct JoinOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::size_t id;
    std::variant<Value, std::exception_ptr> result;

    bool failed() const { return result.index() == 1; }
    Value& value() { return std::get<0>(result); }
    std::exception_ptr exception() const { return failed() ? std::get<1>(result) : nullptr; }
};

template <typename T> class JoinSet {
public:
    using Outcome = JoinOutcome<T>;

    explicit JoinSet(Executor executor)
        : m_executor(std::move(executor))
        , m_state(std::make_shared<State>())
    {
    }
    JoinSet(const JoinSet&) = delete;
    JoinSet& operator=(const JoinSet&) = delete;
    ~JoinSet() { abort_all(); }

    // Starts `task` on the set's executor; returns its id (0, 1, 2 ... in spawn order).
    std::size_t spawn(Task<T> task)
    {
        auto signal = std::make_shared<asio::cancellation_signal>();
        // Each task on a strand of its own beneath the set's executor, so the tasks run side by
        // side, and abort_all() cancels each on its strand: on the multi-threaded runtime the
        // task may be resuming elsewhere at that moment.
        Executor strand = asio::make_strand(unstranded(m_executor));
        std::lock_guard lock(m_state->mutex);
        std::size_t id = m_state->next_id++;
        ++m_state->running;
        std::erase_if(m_state->signals, [](const SignalEntry& entry) { return entry.finished; });
        m_state->signals.push_back({ id, signal, strand });
        // Under the lock, so abort_all() never meets a half-installed cancellation handler. The
        // task only starts later, on its strand, so finish() cannot run here.
        asio::co_spawn(strand, wrap(std::move(task)),
            asio::bind_cancellation_slot(
                signal->slot(), [state = m_state, id](std::exception_ptr error, std::optional<Value> value) {
                    finish(*state, id, std::move(error), std::move(value));
                }));
        return id;
    }

    // The next outcome in completion order; nullopt once every task's outcome was taken.
    Task<std::optional<Outcome>> next()
    {
        check_no_guard_held("JoinSet::next");
        co_await detail::async_wait_on(
            m_state, [](State& state) { return !state.finished.empty() || state.running == 0; },
            asio::use_awaitable_t<Executor> {});
        std::lock_guard lock(m_state->mutex);
        if (m_state->finished.empty()) co_return std::nullopt;
        Outcome outcome = std::move(m_state->finished.front());
        m_state->finished.pop_front();
        co_return outcome;
    }

    // Every remaining outcome, in completion order.
    Task<std::vector<Outcome>> join_all()
    {
        std::vector<Outcome> outcomes;
        while (auto outcome = co_await next())
            outcomes.push_back(std::move(*outcome));
        co_return outcomes;
    }

    // Asks every running task to stop (terminal cancellation), on the task's own strand.
    void abort_all()
    {
        std::lock_guard lock(m_state->mutex);
        for (auto& entry : m_state->signals)
            if (!entry.finished)
                asio::post(entry.strand,
                    [signal = entry.signal] { signal->emit(asio::cancellation_type::terminal); });
    }

    std::size_t running() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->running;
    }

private:
    using Value = typename Outcome::Value;

    struct SignalEntry {
        std::size_t id;
        std::shared_ptr<asio::cancellation_signal> signal;
        Executor strand;
        bool finished = false;
    };

    struct State {
        std::mutex mutex;
        detail::WaitQueue waiters;
        std::deque<Outcome> finished;
        std::vector<SignalEntry> signals;
        std::size_t running = 0;
        std::size_t next_id = 0;
    };

    // co_spawn needs a default-constructible result; the optional provides one.
    static Task<std::optional<Value>> wrap(Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return std::optional<Value>(std::in_place);
        } else {
            co_return std::optional<Value>(co_await std::move(task));
        }
    }

    static void finish(State& state, std::size_t id, std::exception_ptr error, std::optional<Value> value)
    {
        std::unique_lock lock(state.mutex);
        --state.running;
        // The signal is dropped later (spawn, abort_all): co_spawn's own cancellation handler
        // lives in it and the task's frame may not have unwound yet.
        for (auto& entry : state.signals)
            if (entry.id == id) entry.finished = true;
        if (error)
            state.finished.push_back(
                Outcome { id, std::variant<Value, std::exception_ptr>(std::in_place_index<1>, error) });
        else
            state.finished.push_back(Outcome {
                id, std::variant<Value, std::exception_ptr>(std::in_place_index<0>, std::move(*value)) });
        auto waiters = state.waiters.take_all();
        lock.unlock();
        for (auto& waiter : waiters)
            detail::resume(std::move(waiter), {});
    }

    Executor m_executor;
    std::shared_ptr<State> m_state;
};

} // namespace velmora::async
