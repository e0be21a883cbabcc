#include "core/presence/member_state_rule.hpp"

namespace velmora::core {

bool pause_report_counts(const PauseReport& report, Instant now, const PresenceConfig& config)
{
    return now <= report.received_at || now - report.received_at < config.window;
}

model::ConnectionPath connection_path_of(MemberReach reach)
{
    switch (reach) {
    case MemberReach::Lan:
        return model::ConnectionPath::Lan;
    case MemberReach::Relay:
        return model::ConnectionPath::Relay;
    case MemberReach::Offline:
    case MemberReach::ThisComputer:
        break;
    }
    return model::ConnectionPath::Offline;
}

std::optional<bool> announced_pause(const LanPeer& peer, Instant now, const PresenceConfig& config)
{
    if (!peer.paused || now - peer.last_seen > config.window) return std::nullopt;
    return *peer.paused;
}

} // namespace velmora::core
