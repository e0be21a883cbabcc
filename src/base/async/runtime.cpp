#include "base/async/runtime.hpp"

#include "base/async/priority_raiser.hpp"
#include "base/async/program_thread.hpp"
#include "base/log.hpp"

#include <algorithm>

namespace velmora::async {

namespace {

void run_worker(asio::io_context& context)
{
    // Handlers do not throw (tasks end in spawn_detached's logger), but a stray exception must
    // not take the worker down.
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception& failure) {
            VELMORA_WARN(log_targets::runtime, "runtime handler threw: {}", failure.what());
        } catch (...) {
            VELMORA_WARN(log_targets::runtime, "runtime handler threw an unknown exception");
        }
    }
}

} // namespace

Runtime::Runtime(RuntimeConfig config)
    : m_work(asio::make_work_guard(m_context))
    , m_realtime_work(asio::make_work_guard(m_realtime))
{
    std::size_t count = config.worker_threads;
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    m_workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_workers.emplace_back([this] {
            set_current_thread_name("velmora-runtime");
            run_worker(m_context);
        });
    const std::size_t blocking = std::max<std::size_t>(config.blocking_threads, 1);
    m_blocking_threads.reserve(blocking);
    for (std::size_t i = 0; i < blocking; ++i) {
        m_blocking_threads.emplace_back([this] {
            set_current_thread_name("velmora-blocking");
            // Runs the pool's work until the pool stops.
            m_blocking.attach();
        });
    }
    m_realtime_thread = std::thread([this] {
        set_current_thread_name("velmora-realtime");
        // Every forwarded input event waits on this loop.
        raise_current_thread_priority();
        run_worker(m_realtime);
    });
}

Runtime::~Runtime()
{
    stop();
    for (auto& worker : m_workers)
        if (worker.joinable()) worker.join();
    if (m_realtime_thread.joinable()) m_realtime_thread.join();
    m_blocking.stop();
    for (auto& thread : m_blocking_threads)
        if (thread.joinable()) thread.join();
    m_blocking.join();
    // Suspended tasks of either loop may own sockets and timers of the other: every handler
    // goes while the services of both still exist.
    m_realtime.shutdown();
    m_context.shutdown();
}

void Runtime::stop()
{
    m_work.reset();
    m_realtime_work.reset();
    m_context.stop();
    m_realtime.stop();
}

Runtime& shared_runtime()
{
    static Runtime runtime;
    return runtime;
}

} // namespace velmora::async
