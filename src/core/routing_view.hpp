#pragma once
// What the input path reads on every event, published as one immutable value that is replaced
// whole after each change of the saved state: hook threads read it without taking the state
// mutex, so they never wait on a save.

#include "model/group_records.hpp"
#include "model/platform.hpp"
#include "model/state/persisted_state.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velmora::core {

struct RoutingMember {
    std::string id;
    std::string name;
    model::Platform platform = model::Platform::Unknown;
    bool paused = false;
    friend bool operator==(const RoutingMember&, const RoutingMember&) = default;
};

struct RoutingView {
    std::string own_id;
    std::vector<model::LayoutNode> layout; // empty without a group
    std::vector<RoutingMember> members; // in the group's order
    bool in_group = false;
    // The saved settings the hooks consult; sharing_paused as stored (permissions not applied).
    bool input_enabled = true;
    bool sharing_paused = false;
    bool remote_view_enabled = false;
    friend bool operator==(const RoutingView&, const RoutingView&) = default;
};

std::shared_ptr<const RoutingView> make_routing_view(const model::PersistedState& state);

} // namespace velmora::core
