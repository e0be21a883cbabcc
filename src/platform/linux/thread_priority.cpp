#include "platform/thread_priority.hpp"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// Nice -5: ahead of ordinary work without pushing the desktop's own threads aside.
constexpr int raised_nice = -5;

} // namespace

ThreadPriority raise_thread_priority()
{
    // The lowest round-robin level is above every ordinary thread; the kernel's real-time
    // throttling still leaves the rest of the machine its share.
    sched_param param {};
    param.sched_priority = ::sched_get_priority_min(SCHED_RR);
    if (::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0) return ThreadPriority::RoundRobin;
    // On Linux a nice value belongs to the thread that sets it by its own id. A thread already
    // above nice -5 (the user started the program so) keeps its level.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && nice <= raised_nice) return ThreadPriority::Unchanged;
    if (::setpriority(PRIO_PROCESS, thread, raised_nice) == 0) return ThreadPriority::Raised;
    return ThreadPriority::Unchanged;
}

} // namespace velmora::platform
