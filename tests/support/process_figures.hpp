#pragma once
// What the kernel reports of a running process, for tests that bound its use of resources.

#include <cstddef>
#include <filesystem>
#include <fstream>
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

// The memory a process holds resident now, in bytes (VmRSS); 0 when it cannot be read.
inline std::size_t resident_bytes_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

} // namespace velmora::testing
