#pragma once
// A member that quits in order closes its links and withdraws its advertisement, but its LAN
// contact would count for the whole contact window (16 s) after its last heartbeat, and input
// would still be routed to it. On such a sign the member gets a short grace to show up again
// (a link replaced at once, an advertisement renewed after a rename), then a heartbeat: two
// answers a grace apart keep it as it was, a missing one ends its LAN contact now, as if its
// heartbeats had stopped that long ago. Silent losses keep the contact window.

#include "base/async/task.hpp"
#include "core/app_core.hpp"
#include "network/network_context.hpp"

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace velmora::network {

// The members with a check running: one check per member at a time, so signs that come
// together (or a stranger's forged withdrawals) cost one heartbeat.
class DepartureChecks {
public:
    // False when a check of `member_id` runs already.
    bool begin(const std::string& member_id);
    void end(const std::string& member_id);

private:
    std::mutex m_mutex;
    std::set<std::string> m_running;
};

// The grace, the heartbeat and what follows; ends the check in `checks`. True when the member's
// contact was ended.
async::Task<bool> check_departure(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::shared_ptr<DepartureChecks> checks,
    std::string member_id);

} // namespace velmora::network
