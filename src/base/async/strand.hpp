#pragma once
// Strands for tasks on the multi-threaded runtime.
//
// Per-operation cancellation is not thread-safe: whoever cancels an operation (a deadline's
// timer, a join set's abort) must run on the same strand as the task that waits for it, or the
// cancellation can meet the task resuming on another thread. Tasks started by spawn_detached,
// JoinSet and block_on therefore run on a strand (a join set's tasks each on their own, beside
// each other), and with_timeout races its timer on the caller's strand.

#include "base/async/loop_executor.hpp"
#include "base/async/task.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace velmora::async {

// True when `executor` runs its work one handler at a time.
inline bool is_strand(const Executor& executor)
{
    return executor.target<asio::strand<Executor>>() != nullptr
        || executor.target<asio::strand<RuntimeLoopExecutor>>() != nullptr
        || executor.target<asio::strand<asio::io_context::executor_type>>() != nullptr;
}

// `executor` itself when it is a strand, else a new strand on it. On a runtime loop or an
// io_context the strand wraps its executor type rather than the type-erased one: such a strand
// still fits inside an Executor, so the copies that every wait makes of it allocate nothing.
inline Executor serialized(const Executor& executor)
{
    if (is_strand(executor)) return executor;
    if (const auto* loop = executor.target<RuntimeLoopExecutor>()) return asio::make_strand(*loop);
    if (const auto* context = executor.target<asio::io_context::executor_type>())
        return asio::make_strand(*context);
    return asio::make_strand(executor);
}

// The executor beneath any strands `executor` is made of, where work runs in parallel.
inline Executor unstranded(Executor executor)
{
    for (;;) {
        if (auto* strand = executor.target<asio::strand<Executor>>())
            executor = strand->get_inner_executor();
        else if (auto* strand = executor.target<asio::strand<RuntimeLoopExecutor>>())
            executor = strand->get_inner_executor();
        else if (auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>())
            executor = strand->get_inner_executor();
        else
            return executor;
    }
}

} // namespace velmora::async
