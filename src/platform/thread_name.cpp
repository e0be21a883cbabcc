#include "platform/thread_name.hpp"

#include "base/async/program_thread.hpp"

namespace velmora::platform {

std::string os_thread_name(std::string_view name)
{
    if (name.starts_with(async::thread_name_prefix)) name.remove_prefix(async::thread_name_prefix.size());
    return std::string(name.substr(0, os_thread_name_limit));
}

} // namespace velmora::platform
