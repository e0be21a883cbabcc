#pragma once
// The tasks the core starts and must be able to stop: each runs on a strand of its own,
// with a cancellation slot that shutdown emits on. Finished tasks leave the table by
// themselves, so a long-running process does not collect them.

#include "base/async/task.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::core {

class CoreTasks {
public:
    explicit CoreTasks(async::Executor executor);
    CoreTasks(const CoreTasks&) = delete;
    CoreTasks& operator=(const CoreTasks&) = delete;

    // Starts `task`; false (and the task is dropped unstarted) once the set is closed. An
    // exception escaping the task is logged at warn with `name`.
    bool spawn(async::Task<void> task, std::string_view name);
    // The same on another executor (on a strand of its own there), stopped with the others.
    bool spawn_on(const async::Executor& executor, async::Task<void> task, std::string_view name);

    // Runs `factory()` (a callable returning Task<void>), keeping it alive until the task ends.
    template <typename Factory>
    requires std::is_invocable_r_v<async::Task<void>, Factory&> bool spawn(
        Factory&& factory, std::string_view name)
    {
        return spawn(run_owned<std::decay_t<Factory>>(std::forward<Factory>(factory)), name);
    }

    // Refuses new tasks and asks every running one to stop (terminal cancellation).
    void close_and_cancel();
    // Blocks until no task runs or `limit` has passed; true when none runs. Never call it from
    // a worker of the runtime the tasks run on.
    bool wait_idle(std::chrono::steady_clock::duration limit);
    std::size_t running() const;
    const async::Executor& executor() const { return m_executor; }

    struct State;

private:
    template <typename Factory> static async::Task<void> run_owned(Factory factory) { co_await factory(); }

    async::Executor m_executor;
    std::shared_ptr<State> m_state;
};

} // namespace velmora::core
