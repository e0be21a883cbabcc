#include "platform/memory_return.hpp"

#include <malloc.h>

namespace velmora::platform {

void limit_allocator_caching(const AllocatorLimits&)
{
    // The C runtime's heap has no such limits to set: large blocks there are the system heap's
    // own allocations already.
}

void return_free_memory()
{
    // The C runtime's heap decommits its large free ranges.
    ::_heapmin();
}

} // namespace velmora::platform
