#include "core/routing_view.hpp"

#include "core/trust.hpp"

#include <algorithm>

namespace velmora::core {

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
                find_trusted_member(state, member.id) == &member });
    }
    return view;
}

const RoutingMember* find_routing_member(const RoutingView& view, std::string_view id)
{
    const auto found
        = std::ranges::find_if(view.members, [&](const RoutingMember& member) { return member.id == id; });
    return found == view.members.end() ? nullptr : &*found;
}

} // namespace velmora::core
