// Windows limits kernel handles (sockets among them) only by memory; the one low limit is the
// C runtime's table of open stdio streams, 512 by default. The universal runtime takes up to
// 8,192 of them, the older msvcrt.dll up to 2,048: the first that the runtime accepts is the
// hard limit.

#include "base/log.hpp"
#include "platform/open_file_limit.hpp"

#include <array>
#include <cstdio>

namespace velmora::platform {
namespace {

constexpr std::array<int, 2> stdio_stream_maximums { 8192, 2048 };

} // namespace

Result<OpenFileLimit> raise_open_file_limit()
{
    const int before = ::_getmaxstdio();
    if (before < 0) return fail("could not read the open-file limit");
    OpenFileLimit figures { static_cast<std::uint64_t>(before), static_cast<std::uint64_t>(before),
        static_cast<std::uint64_t>(before) };
    for (const int maximum : stdio_stream_maximums) {
        if (maximum <= before) break;
        if (::_setmaxstdio(maximum) == maximum) {
            figures.now = figures.hard = static_cast<std::uint64_t>(maximum);
            break;
        }
    }
    if (figures.now == figures.before && before < stdio_stream_maximums.back())
        return fail("could not raise the open-file limit");
    VELMORA_INFO(log_targets::lib, "open-file limit: {} (was {}, hard limit {})", figures.now, figures.before,
        figures.hard);
    return figures;
}

} // namespace velmora::platform
