#pragma once
// How another member stands, as one answer: reached on the LAN, through the relay, or not at
// all, and whether sharing is paused there. The core keeps the records (core/presence/
// peer_presence.hpp); input and the network read them through this view, which the input path
// asks once per event without taking the core's locks.

#include <cstdint>
#include <string_view>

namespace velmora::core {

enum class MemberReach : std::uint8_t { Offline, Lan, Relay, ThisComputer };

struct MemberState {
    MemberReach reach = MemberReach::Offline;
    // Sharing is paused there as it reported itself (this computer: its setting). This
    // computer's incomplete permissions are the caller's to add.
    bool paused = false;
    bool offline() const { return reach == MemberReach::Offline; }
    friend bool operator==(const MemberState&, const MemberState&) = default;
};

// Sharing counts as paused where the member paused it, and everywhere while this computer's
// permissions are incomplete.
inline bool sharing_counts_as_paused(const MemberState& state, bool permissions_complete)
{
    return !permissions_complete || state.paused;
}

class PresenceView {
public:
    virtual ~PresenceView() = default;
    // Offline for a computer not listed in the group. The LAN counts first: a member in
    // contact there is on the LAN whatever the relay says.
    virtual MemberState member_state(std::string_view id) const = 0;
    // Whether the relay reports `id` online, whatever the LAN says.
    virtual bool on_relay(std::string_view id) const = 0;
};

} // namespace velmora::core
