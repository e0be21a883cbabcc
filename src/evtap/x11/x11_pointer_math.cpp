#include "evtap/x11/x11_pointer_math.hpp"

namespace velmora::evtap::x11 {

std::optional<PixelPoint> AnchorTracker::on_motion(PixelPoint position, unsigned long serial)
{
    if (m_warp_serial && serial >= *m_warp_serial) {
        m_warp_serial.reset();
        m_last = m_anchor;
        // A warp to where the pointer already is sends no event, so this may be a real motion;
        // a real motion never ends where it started, so one at the anchor is the warp's.
        if (position == m_anchor) return std::nullopt;
    }
    const PixelPoint movement { position.x - m_last.x, position.y - m_last.y };
    m_last = position;
    return movement;
}

PixelPoint pushed_position(PixelPoint previous, PixelPoint server, PixelPoint motion, PixelPoint size)
{
    const auto axis = [](std::int32_t previous, std::int32_t server, std::int32_t motion, std::int32_t size) {
        const std::int64_t wanted = std::int64_t { previous } + motion;
        const bool pushed_low = server == 0 && wanted < 0;
        const bool pushed_high = server == size - 1 && wanted > size - 1;
        return pushed_low || pushed_high ? static_cast<std::int32_t>(wanted) : server;
    };
    return { axis(previous.x, server.x, motion.x, size.x), axis(previous.y, server.y, motion.y, size.y) };
}

} // namespace velmora::evtap::x11
