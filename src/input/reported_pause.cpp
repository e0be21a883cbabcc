#include "input/reported_pause.hpp"

namespace velmora::input {

std::optional<bool> reported_sharing_pause(
    core::AppCore& core, std::string_view device_id, const InputConfig& config)
{
    const auto now = core.services.clock.now();
    {
        auto reports = core.peer_pause_reports.read();
        auto report = reports->find(device_id);
        if (report != reports->end() && now - report->second.received_at < config.presence_window)
            return report->second.paused;
    }
    auto peers = core.lan_peers.read();
    auto peer = peers->find(device_id);
    if (peer != peers->end() && peer->second.paused && now - peer->second.last_seen <= config.presence_window)
        return *peer->second.paused;
    return std::nullopt;
}

} // namespace velmora::input
