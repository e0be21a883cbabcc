#pragma once
// The shared asynchronous runtime: one io_context run by a pool of worker threads for the
// tasks, plus a separate pool for blocking work (file saves, captures, encodes) so that it
// never stalls the workers, plus the real-time loop: one thread with an io_context of its own
// for the input stream's sends and reads. A completion there never wakes a second thread, and
// its reactor is the thread that then runs the handler.
//
// Every thread takes its name, and the real-time loop its raised priority, as it starts:
// install the OS thread namer and the priority raiser before making the runtime.

#include "base/async/guard_check.hpp"
#include "base/async/loop_executor.hpp"
#include "base/async/strand.hpp"
#include "base/async/task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::async {

struct RuntimeConfig {
    // 0: one per processor.
    std::size_t worker_threads = 0;
    std::size_t blocking_threads = 4;
};

// An io_context whose handlers the owner can destroy before it destroys the context itself.
class OwnedContext : public asio::io_context {
public:
    using asio::io_context::io_context;
    using asio::io_context::shutdown;
};

class Runtime {
public:
    explicit Runtime(RuntimeConfig config = {});
    // Stops the workers and waits for them; tasks still suspended are destroyed.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The loops' executors count no task as work (see loop_executor.hpp): the destructor then
    // never waits for a task of one loop that the other loop's queue holds.
    Executor executor() { return RuntimeLoopExecutor(m_context.get_executor()); }
    // A strand on the workers: tasks spawned on it never run in parallel with each other.
    Executor make_strand() { return asio::make_strand(RuntimeLoopExecutor(m_context.get_executor())); }
    Executor blocking_executor() { return m_blocking.get_executor(); }
    // The real-time loop (one thread). Keep long computations off it: every input event waits
    // behind them.
    Executor realtime_executor() { return RuntimeLoopExecutor(m_realtime.get_executor()); }
    asio::io_context& context() { return m_context; }
    std::size_t worker_count() const { return m_workers.size(); }

    // Runs `function` on the blocking pool and resumes the caller on its own executor with
    // the result (an exception thrown by `function` is rethrown in the caller).
    template <typename Function> Task<std::invoke_result_t<Function&>> run_blocking(Function function);

    // Stops the workers (suspended tasks stay suspended); the destructor joins them.
    void stop();

private:
    OwnedContext m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    // Hinted single-threaded: a completion posted on the loop stays on its thread.
    OwnedContext m_realtime { 1 };
    asio::executor_work_guard<asio::io_context::executor_type> m_realtime_work;
    // Made without threads of its own: ours join it, so that they carry a name.
    asio::thread_pool m_blocking { 0 };
    std::vector<std::thread> m_workers;
    std::vector<std::thread> m_blocking_threads;
    std::thread m_realtime_thread;
};

// The process's runtime, created with the default configuration on first use.
Runtime& shared_runtime();

// Runs `task` on a strand of `executor` and blocks the calling thread until it ends; its
// exception is rethrown here. Never call it from a worker of the same runtime.
template <typename T> T block_on(const Executor& executor, Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(serialized(executor), std::move(task), asio::use_future).get();
    } else {
        auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> { co_return co_await std::move(inner); };
        auto future = asio::co_spawn(serialized(executor), wrapped(std::move(task)), asio::use_future);
        return std::move(*future.get());
    }
}

namespace detail {

template <typename Function>
Task<std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<Function&>>, std::monostate,
    std::invoke_result_t<Function&>>>>
call_on_pool(Function function)
{
    using R = std::invoke_result_t<Function&>;
    if constexpr (std::is_void_v<R>) {
        function();
        co_return std::monostate {};
    } else {
        co_return function();
    }
}

} // namespace detail

template <typename Function> Task<std::invoke_result_t<Function&>> Runtime::run_blocking(Function function)
{
    check_no_guard_held("run_blocking");
    // A blocking call cannot be cancelled, so the caller's cancellation is not passed on: it
    // could only race the call's own steps on another pool thread. The caller sees it once the
    // call has returned.
    auto result = co_await asio::co_spawn(blocking_executor(), detail::call_on_pool(std::move(function)),
        asio::bind_cancellation_slot(asio::cancellation_slot {}, asio::use_awaitable_t<Executor> {}));
    if constexpr (!std::is_void_v<std::invoke_result_t<Function&>>) co_return std::move(*result);
}

} // namespace velmora::async
