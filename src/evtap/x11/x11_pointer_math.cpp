#include "evtap/x11/x11_pointer_math.hpp"

#include <algorithm>
#include <cstdlib>

namespace velmora::evtap::x11 {

std::optional<model::PixelPoint> AnchorTracker::on_motion(model::PixelPoint position, unsigned long serial)
{
    if (before_hold(serial)) return std::nullopt;
    if (m_warp_serial && serial >= *m_warp_serial) {
        m_warp_serial.reset();
        m_last = m_anchor;
        // A warp to where the pointer already is sends no event, so this may be a real motion;
        // a real motion never ends where it started, so one at the anchor is the warp's.
        if (position == m_anchor) return std::nullopt;
    }
    const model::PixelPoint movement { position.x - m_last.x, position.y - m_last.y };
    m_last = position;
    return movement;
}

model::PixelPoint pushed_position(
    model::PixelPoint previous, model::PixelPoint server, model::PixelPoint motion, model::PixelPoint size)
{
    const auto axis = [](std::int32_t previous, std::int32_t server, std::int32_t motion, std::int32_t size) {
        const std::int64_t wanted = std::int64_t { previous } + motion;
        const bool pushed_low = server == 0 && wanted < 0;
        const bool pushed_high = server == size - 1 && wanted > size - 1;
        return pushed_low || pushed_high ? static_cast<std::int32_t>(wanted) : server;
    };
    return { axis(previous.x, server.x, motion.x, size.x), axis(previous.y, server.y, motion.y, size.y) };
}

namespace {

model::PixelPoint clamp_to(std::int64_t x, std::int64_t y, model::PixelPoint size)
{
    const auto axis = [](std::int64_t value, std::int32_t extent) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, std::max(extent - 1, 0)));
    };
    return { axis(x, size.x), axis(y, size.y) };
}

MotionTrail walk(model::PixelPoint start, const std::vector<RawMotion>& motions, model::PixelPoint size,
    bool unsure_absolute)
{
    MotionTrail trail;
    model::PixelPoint at = start;
    for (const RawMotion& motion : motions) {
        const model::PixelPoint v = motion.value;
        const bool absolute = motion.meaning == MotionMeaning::Position
            || (motion.meaning == MotionMeaning::Unsure && unsure_absolute);
        if (absolute) {
            at = clamp_to(v.x, v.y, size);
            trail.reported.emplace_back(at);
            continue;
        }
        const model::PixelPoint server
            = clamp_to(std::int64_t { at.x } + v.x, std::int64_t { at.y } + v.y, size);
        trail.reported.emplace_back(
            motion.meaning == MotionMeaning::Movement ? pushed_position(at, server, v, size) : server);
        at = server;
    }
    trail.end = at;
    return trail;
}

} // namespace

MotionTrail follow_motions(model::PixelPoint start, const std::vector<RawMotion>& motions,
    std::optional<model::PixelPoint> server_end, model::PixelPoint size)
{
    const bool unsure = std::any_of(motions.begin(), motions.end(),
        [](const RawMotion& motion) { return motion.meaning == MotionMeaning::Unsure; });
    if (!unsure || !server_end) {
        MotionTrail trail = walk(start, motions, size, true);
        if (server_end) trail.end = *server_end;
        return trail;
    }
    MotionTrail absolute = walk(start, motions, size, true);
    if (absolute.end == *server_end) return absolute;
    MotionTrail relative = walk(start, motions, size, false);
    // The server accelerates XTest movement, which the values do not show, so movement rarely
    // ends exactly where the server says: the reading that ends nearer is taken.
    const auto distance = [&](model::PixelPoint end) {
        return std::abs(std::int64_t { end.x } - server_end->x)
            + std::abs(std::int64_t { end.y } - server_end->y);
    };
    MotionTrail& nearer = distance(relative.end) < distance(absolute.end) ? relative : absolute;
    nearer.end = *server_end;
    return std::move(nearer);
}

} // namespace velmora::evtap::x11
