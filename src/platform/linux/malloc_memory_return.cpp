#include "platform/memory_return.hpp"

#include <malloc.h>

namespace velmora::platform {

void limit_allocator_caching(const AllocatorLimits& limits)
{
    // Setting either turns off the C library's own raising of both.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(limits.own_pages_from_bytes));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(limits.trim_from_bytes));
}

void return_free_memory()
{
    // Every arena, not only the top of the main heap: whole free pages inside them go too.
    ::malloc_trim(0);
}

} // namespace velmora::platform
