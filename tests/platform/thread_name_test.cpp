// Thread names as the system keeps them, and the name a thread gets.

#include "platform/thread_name.hpp"

#include <gtest/gtest.h>
#include <thread>
#ifndef _WIN32
#include <pthread.h>
#endif

namespace velmora::platform {
namespace {

TEST(ThreadName, NamesLoseTheProgramsPrefixAndWhatIsBeyondTheLimit)
{
    const struct {
        std::string_view given;
        std::string_view kept;
    } cases[] = {
        { "velmora-mdns", "mdns" },
        { "velmora-realtime", "realtime" },
        { "velmora-", "" },
        { "velmora-injection", "injection" },
        { "velmora-keyboard-hook", "keyboard-hook" },
        { "velmora-a-very-long-role-name", "a-very-long-rol" },
        { "another-long-thread-name", "another-long-th" },
        { "short-name", "short-name" },
        { "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_thread_name(c.given), c.kept) << c.given;
        EXPECT_LE(os_thread_name(c.given).size(), os_thread_name_limit);
    }
}

#ifndef _WIN32
TEST(ThreadName, TheSystemShowsTheNameTheThreadGaveItself)
{
    std::string seen;
    std::thread thread([&] {
        name_os_thread("velmora-injection");
        char name[32] = {};
        if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0) seen = name;
    });
    thread.join();
    EXPECT_EQ(seen, "injection");
}
#endif

} // namespace
} // namespace velmora::platform
