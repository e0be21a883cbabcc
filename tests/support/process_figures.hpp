#pragma once
// What the kernel reports of a running process, for tests that bound its use of resources.

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace velmora::testing {

// The descriptors a process holds now; 0 when its /proc entry cannot be read.
inline std::size_t open_descriptors_of(pid_t pid)
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

} // namespace velmora::testing
