#include "core/link_handlers.hpp"

#include "base/log.hpp"
#include "core/group_link_messages.hpp"
#include "core/lan_peers.hpp"
#include "core/member_removal.hpp"
#include "core/trust.hpp"
#include "core/video_link_messages.hpp"

#include <algorithm>

namespace velmora::core {

Error unhandled_kind_error(protocol::WireMessageKind kind)
{
    const auto& names = model::EnumDefinition<protocol::WireMessageKind>::names;
    return Error::format("{} messages are not handled here yet", names[static_cast<std::size_t>(kind)]);
}

async::Task<Result<void>> LinkMessageHandlers::handle_group_message(
    std::shared_ptr<AppCore> core, LinkPeer peer, protocol::WireMessage message)
{
    return velmora::core::handle_group_message(*this, std::move(core), peer, std::move(message));
}

async::Task<Result<void>> LinkMessageHandlers::handle_video_message(
    std::shared_ptr<AppCore> core, LinkPeer peer, secure::SecureLink& link, protocol::WireMessage message)
{
    co_return co_await handle_video_link_message(std::move(core), peer, link, std::move(message));
}

Result<void> LinkMessageHandlers::handle_realtime_payload(
    AppCore& core, LinkPeer peer, const model::DatagramPayload& payload)
{
    if (m_realtime) return m_realtime->receive_realtime(InputView(core), peer, payload);
    return fail(unhandled_kind_error(protocol::WireMessageKind::Realtime));
}

void LinkMessageHandlers::record_peer_displays(
    AppCore& core, std::string_view peer_id, std::vector<model::DisplayInfo> displays)
{
    core::record_peer_displays(core, peer_id, displays);
}

void LinkMessageHandlers::notify_removed_peer(
    AppCore& core, std::span<const std::uint8_t> static_key, LanPeer peer)
{
    core::notify_removed_peer(core, static_key, std::move(peer));
}

std::vector<model::DisplayInfo> LinkMessageHandlers::list_local_displays(AppCore& core)
{
    auto state = core.group().lock();
    if (!state->group) return {};
    const auto& layout = state->group->state.layout;
    auto own = std::ranges::find_if(
        layout, [&](const model::LayoutNode& node) { return node.deviceId == state->device.identity.id; });
    return own == layout.end() ? std::vector<model::DisplayInfo> {} : own->displays;
}

} // namespace velmora::core
