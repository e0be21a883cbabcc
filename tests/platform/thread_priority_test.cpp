// The raised priority of the real-time threads, as each kind of user gets it: each case runs in
// a child process that takes the user's limits (and gives up root), raises one new thread, and
// reports what that thread and the child's first thread then run at.
#include "platform/thread_priority.hpp"
#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::platform {
namespace {

struct Case {
    const char* user;
    rlim_t realtime_limit; // RLIMIT_RTPRIO
    rlim_t nice_limit; // RLIMIT_NICE: 20 - limit is the lowest nice allowed
    bool gives_up_root;
    int started_at_nice;
    ThreadPriority expected;
};

constexpr uid_t nobody = 65534;

// What the child saw, packed into its exit status.
struct Seen {
    ThreadPriority priority = ThreadPriority::Unchanged;
    bool thread_matches = false; // the raised thread runs as the answer says
    bool first_untouched = false; // the child's first thread runs as before
};

int pack(const Seen& seen)
{
    return static_cast<int>(seen.priority) | (seen.thread_matches ? 8 : 0) | (seen.first_untouched ? 16 : 0);
}

Seen unpack(int status)
{
    return { static_cast<ThreadPriority>(status & 7), (status & 8) != 0, (status & 16) != 0 };
}

bool runs_at(ThreadPriority priority, int policy, int nice, int started_at)
{
    switch (priority) {
    case ThreadPriority::RoundRobin:
        return policy == SCHED_RR;
    case ThreadPriority::Raised:
        return policy == SCHED_OTHER && nice == -5;
    case ThreadPriority::Unchanged:
        return policy == SCHED_OTHER && nice == started_at;
    }
    return false;
}

[[noreturn]] void run_case(const Case& c)
{
    ::alarm(10); // a child that hangs ends, and the test with it
    const rlimit realtime { c.realtime_limit, c.realtime_limit };
    const rlimit nice { c.nice_limit, c.nice_limit };
    if (::setpriority(PRIO_PROCESS, 0, c.started_at_nice) != 0) ::_exit(100);
    // Raising a hard limit takes CAP_SYS_RESOURCE, which a container's root may lack.
    if (::setrlimit(RLIMIT_RTPRIO, &realtime) != 0 || ::setrlimit(RLIMIT_NICE, &nice) != 0)
        ::_exit(errno == EPERM ? 102 : 100);
    if (c.gives_up_root
        && (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0))
        ::_exit(101);
    Seen seen;
    std::thread raised([&] {
        seen.priority = raise_thread_priority();
        seen.thread_matches = runs_at(seen.priority, ::sched_getscheduler(0),
            ::getpriority(PRIO_PROCESS, ::gettid()), c.started_at_nice);
    });
    raised.join();
    seen.first_untouched = ::sched_getscheduler(0) == SCHED_OTHER
        && ::getpriority(PRIO_PROCESS, ::gettid()) == c.started_at_nice;
    ::_exit(pack(seen));
}

TEST(ThreadPriority, EachUserGetsTheHighestClassItMayHaveOnTheRaisedThreadAlone)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the users' limits are set as root";
    const Case cases[] {
        { "root", 0, 0, false, 0, ThreadPriority::RoundRobin },
        { "a user allowed the real-time classes", 1, 0, true, 0, ThreadPriority::RoundRobin },
        { "a user allowed nice -5 only", 0, 25, true, 0, ThreadPriority::Raised },
        { "a user allowed nice -4 only", 0, 24, true, 0, ThreadPriority::Unchanged },
        { "a user allowed neither", 0, 0, true, 0, ThreadPriority::Unchanged },
        { "a user who started it at nice -10", 0, 0, true, -10, ThreadPriority::Unchanged },
    };
    for (const Case& c : cases) {
        const pid_t child = testing::start_child({}, [&]() -> int { run_case(c); });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child) << c.user;
        ASSERT_TRUE(WIFEXITED(status)) << c.user << ": ended by signal " << WTERMSIG(status);
        if (WEXITSTATUS(status) == 102) {
            // Only the limits were out of reach; the other cases still ran.
            std::cout << "[   NOTE   ] " << c.user << ": its limits need CAP_SYS_RESOURCE here\n";
            continue;
        }
        ASSERT_LT(WEXITSTATUS(status), 100) << c.user << ": the limits could not be set";
        const Seen seen = unpack(WEXITSTATUS(status));
        EXPECT_EQ(seen.priority, c.expected) << c.user;
        EXPECT_TRUE(seen.thread_matches) << c.user << ": the thread does not run as reported";
        EXPECT_TRUE(seen.first_untouched) << c.user << ": another thread of the process changed too";
    }
}

} // namespace
} // namespace velmora::platform
