#pragma once
// Starting background tasks that nobody awaits.
//
// An exception escaping a detached task is logged at warn (target velmora_lib::runtime) with
// the task's name and never ends the process; a task ended by cancellation is logged at
// debug. Background work reports its expected failures itself: this is the last line for
// our own bugs.

#include "base/async/strand.hpp"
#include "base/async/task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::async {

namespace detail {

void log_task_end(std::string_view name, std::exception_ptr error) noexcept;

// The callable is a parameter, so it lives in the coroutine frame for the whole task (a
// lambda's captures would otherwise die with the temporary lambda).
template <typename Factory> Task<void> run_owned(Factory factory)
{
    co_await factory();
}

} // namespace detail

// The task runs on a strand (its own unless `executor` is one), so the deadlines it races are
// safe on the multi-threaded runtime (strand.hpp).
inline void spawn_detached(const Executor& executor, Task<void> task, std::string_view name)
{
    asio::co_spawn(serialized(executor), std::move(task),
        [name = std::string(name)](std::exception_ptr error) { detail::log_task_end(name, error); });
}

// Runs `factory()` (a callable returning Task<void>, such as a coroutine lambda with
// captures), keeping the callable alive until the task ends.
template <typename Factory>
requires std::is_invocable_r_v<Task<void>, Factory&> void spawn_detached(
    const Executor& executor, Factory&& factory, std::string_view name)
{
    spawn_detached(executor, detail::run_owned<std::decay_t<Factory>>(std::forward<Factory>(factory)), name);
}

} // namespace velmora::async
