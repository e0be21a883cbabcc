#pragma once
// A member that quits in order closes its links and withdraws its advertisement, but its LAN
// contact would count for the whole contact window (16 s) after its last heartbeat, and input
// would still be routed to it. On such a sign the member gets a short grace to show up again
// (a link replaced at once, an advertisement renewed after a rename), then a heartbeat: two
// answers a grace apart keep it as it was, a missing one ends its LAN contact now, as if its
// heartbeats had stopped that long ago. Silent losses keep the contact window. The check runs
// in the presence (presence.hpp: Presence::departure_check).

#include <map>
#include <mutex>
#include <string>

namespace velmora::network {

// The members with a check running: one check per member at a time, so signs that come
// together (or a stranger's forged withdrawals) cost one heartbeat per grace.
class DepartureChecks {
public:
    // False when a check of `member_id` runs already: that check then looks again before it
    // ends, since the member may have quit after it last answered.
    bool begin(const std::string& member_id);
    // Whether a sign came since the check began or last asked; clears it.
    bool take_again(const std::string& member_id);
    void end(const std::string& member_id);

private:
    std::mutex m_mutex;
    // Each running check, and whether another sign came while it ran.
    std::map<std::string, bool> m_running;
};

} // namespace velmora::network
