#pragma once
// What another computer last said of its sharing pause, while that word is fresh.

#include "base/clock.hpp"
#include "core/lan_peer_table.hpp"
#include "core/presence_tables.hpp"
#include "input/input_config.hpp"

#include <optional>
#include <string_view>

namespace velmora::input {

// The pause a computer reported itself (on a link) within the presence window, else the pause
// its LAN announcement carried within that window; nothing when neither is fresh, and the
// caller falls back to the group record.
std::optional<bool> reported_sharing_pause(const core::PresenceTables& presence,
    const core::LanPeerTable& lan_peers, const MonotonicClock& clock, std::string_view device_id,
    const InputConfig& config);

} // namespace velmora::input
