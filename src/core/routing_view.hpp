#pragma once
// What the input path reads on every event, published as one immutable value that is replaced
// whole after each change of the saved state: hook threads and the real-time send read it
// without taking the state mutex, so they never wait on a save.

#include "model/group_records.hpp"
#include "model/platform.hpp"
#include "model/state/persisted_state.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

struct RoutingMember {
    std::string id;
    std::string name;
    model::Platform platform = model::Platform::Unknown;
    bool paused = false;
    // Trusted as find_trusted_member judges it (not removed, its id that of its key), judged
    // once per change instead of once per event.
    bool trusted = false;
    // The member's static key as its key text gives it, when that text is the key's exact
    // (canonical) form: a link's key is compared with it without encoding per message.
    std::optional<std::array<std::uint8_t, 32>> static_key;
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

// The member listed under `id`, if any.
const RoutingMember* find_routing_member(const RoutingView& view, std::string_view id);

// A trusted member whose key text is exactly the base64url form of `static_key`, as
// is_trusted_member_key_of judges it on the saved state.
bool is_trusted_member_key_in(
    const RoutingView& view, std::string_view device_id, std::span<const std::uint8_t> static_key);

} // namespace velmora::core
