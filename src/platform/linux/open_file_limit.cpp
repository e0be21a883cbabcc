#include "platform/open_file_limit.hpp"

#include "base/log.hpp"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace velmora::platform {

namespace {

std::uint64_t figure(rlim_t value)
{
    return value == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(value);
}

} // namespace

Result<OpenFileLimit> raise_open_file_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fail(Error::wrap("could not read the open-file limit", Error(std::strerror(errno))));
    OpenFileLimit figures { figure(limit.rlim_cur), figure(limit.rlim_cur), figure(limit.rlim_max) };
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return fail(Error::wrap("could not raise the open-file limit", Error(std::strerror(errno))));
        figures.now = figure(raised.rlim_cur);
    }
    VELMORA_INFO(log_targets::lib, "open-file limit: {} (was {}, hard limit {})", figures.now, figures.before,
        figures.hard);
    return figures;
}

} // namespace velmora::platform
