#pragma once

// Running one coroutine to its end on a private context, bounded in real time.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtest/gtest.h>

namespace velmora::testing {

// Runs `body` as a task on a fresh single-threaded context until no work is left, rethrowing
// what the task threw. A run still busy after `limit` ends the process: threads and tasks still
// point into the caller's locals, so unwinding past them is not safe.
template <typename Body> void run_task(Body body, std::chrono::seconds limit = std::chrono::seconds(60))
{
    boost::asio::io_context context;
    std::exception_ptr failure;
    boost::asio::co_spawn(context, std::move(body), [&](std::exception_ptr error) { failure = error; });
    context.run_for(limit);
    if (!context.stopped()) {
        ADD_FAILURE() << "the task never ended (hung for " << limit.count() << " s of real time)";
        std::fflush(stdout);
        std::_Exit(1);
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace velmora::testing
