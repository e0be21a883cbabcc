#pragma once
// Giving memory the process no longer uses back to the system. The C library keeps freed
// blocks for reuse, and after a large payload (a clipboard, a preview) that is megabytes a
// process of this kind, idle most of the time, would go on holding.

#include <cstddef>

namespace velmora::platform {

struct AllocatorLimits {
    // Blocks of this size and up get pages of their own, given back as each is freed. A 100 KB
    // copy takes several such blocks on its way through; at 256 KiB a thousand copies still
    // left 4.4 MiB behind, at 64 KiB 2.5 MiB.
    std::size_t own_pages_from_bytes = 64 * 1024;
    // Free memory beyond this at the top of a heap goes back to the system as soon as it is free.
    std::size_t trim_from_bytes = 64 * 1024;
};

// For the rest of the process. Left to itself, the C library raises both limits after each large
// block it frees (up to 32 and 64 MiB) and then keeps that much in each thread's heap, where a
// later pass over the heap does not reach the top.
void limit_allocator_caching(const AllocatorLimits& limits = {});

// Releases the C library's free memory to the system: a pass over the whole heap, for after a
// transfer rather than for every message.
void return_free_memory();

} // namespace velmora::platform
