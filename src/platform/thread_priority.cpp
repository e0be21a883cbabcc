#include "platform/thread_priority.hpp"

#include "base/log.hpp"

namespace velmora::platform {

std::string_view priority_text(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::RoundRobin:
        return "round-robin real-time";
    case ThreadPriority::Raised:
        return "raised";
    case ThreadPriority::Unchanged:
        return "unchanged";
    }
    return "unchanged";
}

void raise_thread_priority_of(std::string_view thread_name)
{
    const ThreadPriority priority = raise_thread_priority();
    VELMORA_DEBUG(log_targets::lib, "thread {} priority: {}", thread_name.empty() ? "(unnamed)" : thread_name,
        priority_text(priority));
}

} // namespace velmora::platform
