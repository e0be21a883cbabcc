#pragma once
// The operating system's name of the calling thread, which top, perf and debuggers show.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform {

// The longest name Linux keeps for a thread.
inline constexpr std::size_t os_thread_name_limit = 15;

// The name as the system can keep it: without the "velmora-" prefix (the process carries the
// program's name) and cut to the limit, so that "velmora-injection" shows as "injection".
std::string os_thread_name(std::string_view name);

// Names the calling thread; a system that refuses leaves it as it was. The form base's threads
// are named through (async::set_os_thread_namer).
void name_os_thread(std::string_view name);

} // namespace velmora::platform
