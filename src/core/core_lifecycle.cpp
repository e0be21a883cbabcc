#include "core/core_lifecycle.hpp"

namespace velmora::core {

void CoreLifecycle::request_exit()
{
    m_exiting.store(true, std::memory_order_release);
    m_exit_requested.request_stop();
}

void CoreLifecycle::raise_membership_signal()
{
    m_membership_generation.fetch_add(1, std::memory_order_acq_rel);
    m_membership_changed.notify_all();
}

Result<void> CoreLifecycle::start_thread(std::string_view role, std::function<void()> body)
{
    auto thread = async::ProgramThread::start(role, std::move(body));
    if (!thread) return fail(std::move(thread.error()));
    m_threads.with(
        [&](std::vector<async::ProgramThread>& threads) { threads.push_back(std::move(*thread)); });
    return {};
}

void CoreLifecycle::join_threads()
{
    auto threads = m_threads.with([](std::vector<async::ProgramThread>& held) { return std::move(held); });
    for (auto& thread : threads) {
        if (!thread.joinable()) continue;
        // A thread that drops the last handle ends the core itself and cannot join itself.
        if (thread.name() == async::current_thread_name())
            thread.detach();
        else
            thread.join();
    }
}

} // namespace velmora::core
