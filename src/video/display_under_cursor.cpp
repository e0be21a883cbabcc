#include "video/display_under_cursor.hpp"

#include <algorithm>

namespace velmora::video {

Result<platform::CaptureDisplay> display_under_cursor(platform::ScreenCapture& capture)
{
    auto displays = capture.displays();
    if (!displays) return fail(std::move(displays.error()).context("could not enumerate displays"));
    if (displays->empty()) return fail("no display is available");
    if (auto pointer = capture.pointer_position()) {
        // 64-bit sums: a display at the far end of the coordinate range must not wrap.
        auto holds_pointer = [&](const platform::CaptureDisplay& display) {
            return display.x <= pointer->x
                && std::int64_t { pointer->x } < std::int64_t { display.x } + display.width
                && display.y <= pointer->y
                && std::int64_t { pointer->y } < std::int64_t { display.y } + display.height;
        };
        auto found = std::ranges::find_if(*displays, holds_pointer);
        if (found != displays->end()) return *found;
    }
    auto primary = std::ranges::find_if(*displays, &platform::CaptureDisplay::primary);
    return primary != displays->end() ? *primary : displays->front();
}

} // namespace velmora::video
