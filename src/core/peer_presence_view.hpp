#pragma once
// What this computer knows of the others' sharing pause, read only. Network presence keeps the
// reports and implements this view; the snapshot and input read through it, without knowing
// where the reports come from or for how long they count.

#include "core/core_tables.hpp"
#include "core/text_map.hpp"

#include <optional>
#include <string_view>

namespace velmora::core {

class PeerPresenceView {
public:
    virtual ~PeerPresenceView() = default;

    // The pause `device_id` reported itself on a link within the presence window, else the pause
    // its LAN announcement carried within that window; none when neither is fresh, and the caller
    // falls back to the group record.
    virtual std::optional<bool> reported_sharing_pause(std::string_view device_id) const = 0;
    // Every report as it stands, fresh or not (the snapshot applies its own window).
    virtual TextMap<PauseReport> pause_reports() const = 0;
};

} // namespace velmora::core
