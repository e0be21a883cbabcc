#include "base/async/runtime.hpp"

#include "base/async/program_thread.hpp"
#include "base/log.hpp"

#include <algorithm>

namespace velmora::async {

Runtime::Runtime(RuntimeConfig config)
    : m_work(asio::make_work_guard(m_context))
    , m_blocking(std::max<std::size_t>(config.blocking_threads, 1))
{
    std::size_t count = config.worker_threads;
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    m_workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_workers.emplace_back([this] {
            set_current_thread_name("velmora-runtime");
            // Handlers do not throw (tasks end in spawn_detached's logger), but a stray
            // exception must not take the worker down.
            for (;;) {
                try {
                    m_context.run();
                    return;
                } catch (const std::exception& failure) {
                    VELMORA_WARN(log_targets::runtime, "runtime handler threw: {}", failure.what());
                } catch (...) {
                    VELMORA_WARN(log_targets::runtime, "runtime handler threw an unknown exception");
                }
            }
        });
    }
}

Runtime::~Runtime()
{
    stop();
    for (auto& worker : m_workers)
        if (worker.joinable()) worker.join();
    m_blocking.stop();
    m_blocking.join();
}

void Runtime::stop()
{
    m_work.reset();
    m_context.stop();
}

Runtime& shared_runtime()
{
    static Runtime runtime;
    return runtime;
}

} // namespace velmora::async
