#pragma once
// The monitors of this computer and the desktop they make up.

#include "base/error.hpp"
#include "platform/screen_geometry.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace velmora::platform {

class DisplayList {
public:
    virtual ~DisplayList() = default;
    // The monitors as the system lists them. A list that notices changes keeps them from one
    // notice to the next; the others ask the system each time.
    virtual Result<std::vector<MonitorInfo>> monitors() = 0;
    // The whole desktop. Kept up to date by the system's change notices, so it is cheap enough
    // to read on every pointer move.
    virtual model::PixelRect desktop_rect() = 0;

    // Whether wait_for_change() waits for the system's change notices; a list without them is
    // read again at an interval.
    virtual bool notices_changes() const { return false; }
    // Blocks until the system reports a change of the monitors or of the desktop (one not yet
    // reported by an earlier call), until `limit` passes or until wake(). True for a change.
    // One thread waits, and it alone uses the list, so no other caller takes a notice first.
    virtual bool wait_for_change(std::chrono::milliseconds limit)
    {
        (void)limit;
        return false;
    }
    // Ends the current or the next wait_for_change() at once; callable from any thread.
    virtual void wake() { }
};

// This computer's monitors on the desktop the program runs on (Linux: the X server at
// $DISPLAY). Declines when that desktop cannot be reached.
Result<std::unique_ptr<DisplayList>> make_system_display_list();

} // namespace velmora::platform
