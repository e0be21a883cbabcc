#pragma once
// Runs a function on a thread with a stack of a chosen size, the way a test proves that a
// reader needs no deep stack (std::thread cannot set one).

#include <cstddef>
#include <exception>
#include <functional>
#include <pthread.h>
#include <stdexcept>

namespace velmora::testing {

// Runs `work` on a new thread with `stack_bytes` of stack and waits for it. Exceptions thrown by
// `work` are rethrown here.
inline void run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& work)
{
    struct Job {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } job { &work, nullptr };
    auto trampoline = [](void* argument) -> void* {
        auto* job = static_cast<Job*>(argument);
        try {
            (*job->work)();
        } catch (...) {
            job->failure = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (pthread_attr_setstacksize(&attributes, stack_bytes) != 0)
        throw std::runtime_error("stack size refused");
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, trampoline, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) throw std::runtime_error("thread not created");
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

} // namespace velmora::testing
