#include "platform/host_name.hpp"

#include <array>
#include <unistd.h>

namespace velmora::platform {

std::optional<std::string> host_name()
{
    // Linux limits host names to 64 bytes; the rest of the buffer guarantees a terminator.
    std::array<char, 256> buffer {};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
    return std::string(buffer.data());
}

} // namespace velmora::platform
