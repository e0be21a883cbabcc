#include "core/routing_view.hpp"

#include "base/base64.hpp"
#include "core/trust.hpp"

#include <algorithm>

namespace velmora::core {

namespace {

std::optional<std::array<std::uint8_t, 32>> canonical_key(const std::string& text)
{
    std::array<std::uint8_t, 32> bytes {};
    if (!base64url_decode_exact(text, bytes) || base64url_encode(bytes) != text) return std::nullopt;
    return bytes;
}

} // namespace

std::shared_ptr<const RoutingView> make_routing_view(const model::PersistedState& state)
{
    auto view = std::make_shared<RoutingView>();
    view->own_id = state.device.identity.id;
    view->input_enabled = state.settings.inputEnabled;
    view->sharing_paused = state.settings.sharingPaused;
    view->remote_view_enabled = state.settings.remoteViewEnabled;
    view->in_group = state.group.has_value();
    if (state.group) {
        view->layout = state.group->state.layout;
        view->members.reserve(state.group->state.members.size());
        for (const auto& member : state.group->state.members)
            view->members.push_back({ member.id, member.name, member.platform, member.paused,
                find_trusted_member(state, member.id) == &member, canonical_key(member.publicKey) });
    }
    return view;
}

const RoutingMember* find_routing_member(const RoutingView& view, std::string_view id)
{
    const auto found
        = std::ranges::find_if(view.members, [&](const RoutingMember& member) { return member.id == id; });
    return found == view.members.end() ? nullptr : &*found;
}

bool is_trusted_member_key_in(
    const RoutingView& view, std::string_view device_id, std::span<const std::uint8_t> static_key)
{
    const RoutingMember* member = find_routing_member(view, device_id);
    if (member == nullptr || !member->trusted || !member->static_key) return false;
    return std::ranges::equal(*member->static_key, static_key);
}

} // namespace velmora::core
