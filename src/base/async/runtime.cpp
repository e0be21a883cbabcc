#include "base/async/runtime.hpp"

#include "base/async/program_thread.hpp"
#include "base/log.hpp"

#include <algorithm>

namespace velmora::async {

namespace {

void run_worker(asio::io_context& context, const char* name)
{
    set_current_thread_name(name);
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
    , m_blocking(std::max<std::size_t>(config.blocking_threads, 1))
{
    std::size_t count = config.worker_threads;
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    m_workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_workers.emplace_back([this] { run_worker(m_context, "velmora-runtime"); });
    m_realtime_thread = std::thread([this] { run_worker(m_realtime, "velmora-realtime"); });
}

Runtime::~Runtime()
{
    stop();
    for (auto& worker : m_workers)
        if (worker.joinable()) worker.join();
    if (m_realtime_thread.joinable()) m_realtime_thread.join();
    m_blocking.stop();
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
