#include "input/reported_pause.hpp"

namespace velmora::input {

std::optional<bool> reported_sharing_pause(const core::PresenceTables& presence,
    const core::LanPeerTable& lan_peers, const MonotonicClock& clock, std::string_view device_id,
    const InputConfig& config)
{
    const auto now = clock.now();
    if (auto report = presence.pause_report(device_id);
        report && now - report->received_at < config.presence_window)
        return report->paused;
    auto peer = lan_peers.find(device_id);
    if (peer && peer->paused && now - peer->last_seen <= config.presence_window) return *peer->paused;
    return std::nullopt;
}

} // namespace velmora::input
