#pragma once
// Pointer bookkeeping of the X11 hooks that needs no server: holding the pointer at an anchor
// while input is swallowed, and pushes against a desktop edge.

#include "model/geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::evtap::x11 {

// While the pointer is grabbed it really moves, so after each motion it is warped back to the
// anchor. The warp's own motion event must not count, and a motion the server handled after
// the warp starts from the anchor, not from where the pointer was seen last. Events carry the
// serial of the last request the server had handled from this connection, so an event with a
// serial at or beyond the warp's came after it. One warp is kept in flight at a time.
//
// The same serials tell this hold's events from an earlier hold's: the motions the server
// reported before it handled that hold's end may still be unread when the next hold begins,
// and counted from the new hold's position they would be a long move the person never made.
class AnchorTracker {
public:
    // `position` is where the pointer was when the hold began; `held_from` the serial of the
    // request that began it.
    AnchorTracker(model::PixelPoint anchor, model::PixelPoint position, unsigned long held_from = 0)
        : m_anchor(anchor)
        , m_last(position)
        , m_held_from(held_from)
    {
    }

    model::PixelPoint anchor() const { return m_anchor; }

    // Whether an event with this serial was sent before this hold began.
    bool before_hold(unsigned long serial) const { return serial < m_held_from; }

    // A motion event of the grabbing connection: the movement since the one before, or none for
    // the warp's own event and for an event of an earlier hold.
    std::optional<model::PixelPoint> on_motion(model::PixelPoint position, unsigned long serial);

    // Whether the pointer should be warped back now (it is off the anchor, no warp in flight).
    bool wants_warp() const { return !m_warp_serial && m_last != m_anchor; }
    // A warp was sent as the request with this serial.
    void warp_sent(unsigned long serial) { m_warp_serial = serial; }

private:
    model::PixelPoint m_anchor;
    model::PixelPoint m_last;
    unsigned long m_held_from;
    std::optional<unsigned long> m_warp_serial;
};

// The position to report for a motion the server clamped at a desktop edge. X keeps the pointer
// on the desktop, so a push against an edge it already rests on does not change its position;
// the device still moved, and the position it would have reached is reported instead (past the
// edge), as a pointer hook on Windows does. Axes that are not pressed beyond an edge keep the
// server's position. `motion` is the device's movement; `size` the desktop's.
model::PixelPoint pushed_position(
    model::PixelPoint previous, model::PixelPoint server, model::PixelPoint motion, model::PixelPoint size);

// What a raw motion's values mean.
enum class MotionMeaning : std::uint8_t {
    // Device movement (a mouse): it may press past an edge the pointer rests on.
    Movement,
    // A desktop position (a tablet scaled to the screen, an XTest move this program made).
    Position,
    // XTest moves of other clients come as positions or as movement through the same values.
    Unsure,
};

struct RawMotion {
    MotionMeaning meaning = MotionMeaning::Movement;
    model::PixelPoint value;
};

struct MotionTrail {
    // The position to route for each motion, in order; none for one that is not routed.
    std::vector<std::optional<model::PixelPoint>> reported;
    // Where the pointer stands after the last one.
    model::PixelPoint end;
};

// The position of each of a batch of raw motions, from the pointer's position before the first
// (`start`): never a position the server reached later. `server_end`, the position the server
// reported once after the batch, settles what the unsure motions meant (all positions or all
// movement: the reading that ends nearer to it) and corrects the end for what no motion
// reports (acceleration, another client's warp).
MotionTrail follow_motions(model::PixelPoint start, const std::vector<RawMotion>& motions,
    std::optional<model::PixelPoint> server_end, model::PixelPoint size);

} // namespace velmora::evtap::x11
