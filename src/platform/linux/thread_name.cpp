#include "platform/thread_name.hpp"

#include <pthread.h>

namespace velmora::platform {

void name_os_thread(std::string_view name)
{
    // Fails only for a name over the limit, which os_thread_name keeps it within.
    ::pthread_setname_np(::pthread_self(), os_thread_name(name).c_str());
}

} // namespace velmora::platform
