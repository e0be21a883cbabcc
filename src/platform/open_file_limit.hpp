#pragma once
// The process's open-file limit: every link, probe and capture holds a descriptor, and the
// usual soft limit (1,024) is far below what the system allows.

#include "base/error.hpp"

#include <cstdint>

namespace velmora::platform {

struct OpenFileLimit {
    std::uint64_t before = 0; // the soft limit found
    std::uint64_t now = 0; // the soft limit after the raise
    std::uint64_t hard = 0;
};

// Raises the soft limit to the hard limit and reports the figures; logs them at info.
Result<OpenFileLimit> raise_open_file_limit();

} // namespace velmora::platform
