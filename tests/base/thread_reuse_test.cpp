// Per-thread objects from a pool: each thread keeps its own while it runs, and an ended
// thread's object is handed to the next thread, as that thread left it.

#include "base/thread_reuse.hpp"

#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Owns heap memory, as the contexts and caches kept this way do.
struct Scratch {
    std::vector<std::string> notes;
};

struct FirstUse;
struct SecondUse;
using FirstScratch = ThreadReused<Scratch, FirstUse>;
using SecondScratch = ThreadReused<Scratch, SecondUse>;

Scratch* scratch_of_a_thread_that_ends(std::string note)
{
    Scratch* seen = nullptr;
    std::thread([&] {
        Scratch& scratch = FirstScratch::for_this_thread();
        scratch.notes.push_back(std::move(note));
        seen = &scratch;
    }).join();
    return seen;
}

TEST(ThreadReused, AThreadKeepsItsObjectAndAnEndedThreadsObjectGoesToTheNext)
{
    Scratch* first = scratch_of_a_thread_that_ends("first");
    const std::size_t made = FirstScratch::made();
    Scratch* second = scratch_of_a_thread_that_ends("second");
    EXPECT_EQ(second, first);
    EXPECT_EQ(FirstScratch::made(), made);
    EXPECT_EQ(second->notes, (std::vector<std::string> { "first", "second" }));

    // Many threads one after another make no more objects.
    for (int i = 0; i < 50; ++i)
        scratch_of_a_thread_that_ends("again");
    EXPECT_EQ(FirstScratch::made(), made);

    Scratch& here = FirstScratch::for_this_thread();
    EXPECT_EQ(&here, &FirstScratch::for_this_thread());
    // The test's thread holds its own while others come and go.
    EXPECT_NE(scratch_of_a_thread_that_ends("beside"), &here);
}

TEST(ThreadReused, ThreadsRunningAtOnceEachHaveTheirOwnAndTagsKeepUsesApart)
{
    constexpr int threads = 6;
    std::latch all_hold(threads);
    std::vector<Scratch*> held(threads);
    std::vector<Scratch*> other_use(threads);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&, i] {
            held[i] = &SecondScratch::for_this_thread();
            other_use[i] = &FirstScratch::for_this_thread();
            // Every thread holds its object until all have one.
            all_hold.arrive_and_wait();
        });
    }
    for (std::thread& thread : running)
        thread.join();
    const std::set<Scratch*> distinct(held.begin(), held.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads));
    EXPECT_GE(SecondScratch::made(), static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i)
        EXPECT_NE(held[i], other_use[i]) << i;
}

} // namespace
} // namespace velmora
