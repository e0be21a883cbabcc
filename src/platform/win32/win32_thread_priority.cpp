#include "platform/thread_priority.hpp"

#include <windows.h>

namespace velmora::platform {

ThreadPriority raise_thread_priority()
{
    // Above normal needs no privilege; the time-critical levels would starve the desktop.
    if (::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0)
        return ThreadPriority::Raised;
    return ThreadPriority::Unchanged;
}

} // namespace velmora::platform
