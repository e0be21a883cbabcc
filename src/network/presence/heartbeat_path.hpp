#pragma once
// The two ways a heartbeat reaches a computer: over the LAN, on a fresh connection to the
// endpoint it announced, and through the relay, on a fresh relay link. Each heartbeat is bounded
// as a whole by its path; the reply is the other side's displays, its paused word and the
// round trip.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/heartbeat_view.hpp"
#include "core/lan_peer.hpp"
#include "model/group_records.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "network/presence/heartbeat.hpp"
#include "network/presence/presence_links.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace velmora::network {

// A computer outside the group learns nothing of this one: no displays, no paused word.
enum class Disclosure { OwnState, Nothing };

class HeartbeatPath {
public:
    virtual ~HeartbeatPath() = default;
    virtual model::ConnectionPath path() const = 0;
    // One heartbeat to `target` (its id; on the LAN also its endpoint and key). The task owns
    // copies of all it needs, so it may outlive the path.
    [[nodiscard]] virtual async::Task<Result<HeartbeatReply>> beat(
        core::LanPeer target, Disclosure disclosure)
        = 0;
};

// What this computer tells in its heartbeats.
struct OwnPresence {
    std::vector<model::DisplayInfo> displays;
    bool sharing_paused = false;
};

// Connection, handshake against the record's key and one heartbeat, under one deadline ("peer
// heartbeat timed out"); the latency covers all three. This computer's state and key are the
// ones given at construction (one LAN pass reads them once).
class LanHeartbeatPath final : public HeartbeatPath {
public:
    LanHeartbeatPath(ProbeLinks links, core::HeartbeatView::StaticKey key, OwnPresence own,
        std::chrono::milliseconds timeout);

    model::ConnectionPath path() const override { return model::ConnectionPath::Lan; }
    async::Task<Result<HeartbeatReply>> beat(core::LanPeer target, Disclosure disclosure) override;

private:
    ProbeLinks m_links;
    core::HeartbeatView::StaticKey m_key;
    OwnPresence m_own;
    std::chrono::milliseconds m_timeout;
};

// A relay link of the control purpose (never the LAN) to the target's id, then one heartbeat
// with this computer's displays and paused word as they are once the link is open; bounded by
// `timeout` ("relay heartbeat timed out"). The disclosure is always this computer's state: the
// relay path only reaches members.
class RelayHeartbeatPath final : public HeartbeatPath {
public:
    RelayHeartbeatPath(std::shared_ptr<PresenceLinks> links, std::shared_ptr<const core::HeartbeatView> core,
        std::chrono::milliseconds timeout);

    model::ConnectionPath path() const override { return model::ConnectionPath::Relay; }
    async::Task<Result<HeartbeatReply>> beat(core::LanPeer target, Disclosure disclosure) override;

private:
    std::shared_ptr<PresenceLinks> m_links;
    std::shared_ptr<const core::HeartbeatView> m_core;
    std::chrono::milliseconds m_timeout;
};

inline constexpr std::string_view relay_heartbeat_timed_out_text = "relay heartbeat timed out";

} // namespace velmora::network
