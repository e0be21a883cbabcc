#include "base/async/priority_raiser.hpp"

#include "base/async/program_thread.hpp"

#include <atomic>

namespace velmora::async {

namespace {

std::atomic<PriorityRaiser> priority_raiser { nullptr };

} // namespace

void set_priority_raiser(PriorityRaiser raiser)
{
    priority_raiser.store(raiser);
}

void raise_current_thread_priority()
{
    if (auto raiser = priority_raiser.load()) raiser(current_thread_name());
}

} // namespace velmora::async
