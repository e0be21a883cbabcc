// Windows limits kernel handles (sockets among them) only by memory; the one low limit is the
// C runtime's table of open stdio streams, 512 by default and at most 8,192.

#include "base/log.hpp"
#include "platform/open_file_limit.hpp"

#include <cstdio>

namespace velmora::platform {
namespace {

constexpr int stdio_stream_maximum = 8192;

} // namespace

Result<OpenFileLimit> raise_open_file_limit()
{
    const int before = ::_getmaxstdio();
    if (before < 0) return fail("could not read the open-file limit");
    OpenFileLimit figures { static_cast<std::uint64_t>(before), static_cast<std::uint64_t>(before),
        static_cast<std::uint64_t>(stdio_stream_maximum) };
    if (before < stdio_stream_maximum) {
        if (::_setmaxstdio(stdio_stream_maximum) < 0) return fail("could not raise the open-file limit");
        figures.now = static_cast<std::uint64_t>(::_getmaxstdio());
    }
    VELMORA_INFO(log_targets::lib, "open-file limit: {} (was {}, hard limit {})", figures.now, figures.before,
        figures.hard);
    return figures;
}

} // namespace velmora::platform
