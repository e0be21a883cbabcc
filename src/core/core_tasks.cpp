#include "core/core_tasks.hpp"

#include "base/async/spawn.hpp"
#include "base/async/strand.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace velmora::core {

namespace asio = boost::asio;

struct CoreTasks::State {
    struct Entry {
        std::shared_ptr<asio::cancellation_signal> signal;
        async::Executor strand;
    };
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::map<std::uint64_t, Entry> running;
    std::uint64_t next_id = 0;
    bool closed = false;
};

CoreTasks::CoreTasks(async::Executor executor)
    : m_executor(std::move(executor))
    , m_state(std::make_shared<State>())
{
}

bool CoreTasks::spawn(async::Task<void> task, std::string_view name)
{
    return spawn_on(m_executor, std::move(task), name);
}

bool CoreTasks::spawn_on(const async::Executor& executor, async::Task<void> task, std::string_view name)
{
    auto signal = std::make_shared<asio::cancellation_signal>();
    async::Executor strand = async::serialized(async::unstranded(executor));
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed) return false;
    std::uint64_t id = m_state->next_id++;
    m_state->running.emplace(id, State::Entry { signal, strand });
    // Under the lock, so close_and_cancel() never meets a half-installed handler; the task
    // starts later, on its strand.
    asio::co_spawn(strand, std::move(task),
        asio::bind_cancellation_slot(signal->slot(),
            [state = m_state, id, strand, name = std::string(name)](std::exception_ptr error) {
                async::detail::log_task_end(name, error);
                // Erased from a later handler on the same strand: co_spawn's own cancellation
                // handler lives in the signal until this handler has returned.
                asio::post(strand, [state, id] {
                    std::lock_guard lock(state->mutex);
                    state->running.erase(id);
                    if (state->running.empty()) state->idle.notify_all();
                });
            }));
    return true;
}

void CoreTasks::close_and_cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    for (auto& [id, entry] : m_state->running)
        asio::post(
            entry.strand, [signal = entry.signal] { signal->emit(asio::cancellation_type::terminal); });
}

bool CoreTasks::wait_idle(std::chrono::steady_clock::duration limit)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->idle.wait_for(lock, limit, [&] { return m_state->running.empty(); });
}

std::size_t CoreTasks::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running.size();
}

} // namespace velmora::core
