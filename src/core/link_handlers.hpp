#pragma once
// Where the per-link message loop hands what it does not handle itself: the group core, the
// lease and video services, input sharing and presence. One object per process, held by the
// network. Each default is what the core offers today; a kind whose handling is not built yet
// ends its link with a clear error rather than being dropped unnoticed.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/realtime_receiver.hpp"
#include "model/group_records.hpp"
#include "protocol/secure/secure_link.hpp"
#include "protocol/wire/wire_message.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::core {

class LinkMessageHandlers {
public:
    LinkMessageHandlers() = default;
    // Real-time payloads go to `realtime`; without it they end their link.
    explicit LinkMessageHandlers(std::shared_ptr<RealtimeReceiver> realtime)
        : m_realtime(std::move(realtime))
    {
    }
    virtual ~LinkMessageHandlers() = default;

    // JoinRequest, JoinDecision, GroupSync and MemberLeft.
    virtual async::Task<Result<void>> handle_group_message(
        std::shared_ptr<AppCore> core, LinkPeer peer, protocol::WireMessage message);
    // The lease and remote-view kinds. A VideoStreamRequest may keep using `link` for the stream;
    // the loop ends with the result either way once it returns.
    virtual async::Task<Result<void>> handle_video_message(std::shared_ptr<AppCore> core, LinkPeer peer,
        secure::SecureLink& link, protocol::WireMessage message);
    virtual Result<void> handle_realtime_payload(
        AppCore& core, LinkPeer peer, const model::DatagramPayload& payload);

    // The displays of a trusted member's heartbeat (its paused word goes to network presence).
    virtual void record_peer_displays(
        AppCore& core, std::string_view peer_id, std::vector<model::DisplayInfo> displays);
    // A computer that is not (or no longer) trusted pinged us over the LAN.
    virtual void notify_removed_peer(AppCore& core, std::span<const std::uint8_t> static_key, LanPeer peer);
    virtual std::vector<model::DisplayInfo> list_local_displays(AppCore& core);

private:
    std::shared_ptr<RealtimeReceiver> m_realtime;
};

// "<Kind> messages are not handled here yet"
Error unhandled_kind_error(protocol::WireMessageKind kind);

} // namespace velmora::core
