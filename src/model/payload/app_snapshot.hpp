#pragma once
// The whole state the front end shows, rebuilt by the group core after every change.

#include "model/group_records.hpp"
#include "model/group_state.hpp"
#include "model/payload/join_request.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "model/record.hpp"
#include "model/settings.hpp"

#include <optional>
#include <vector>

namespace velmora::model {

struct AppSnapshot {
    bool permissionsReady = false;
    DeviceIdentity device;
    // Members' online and paused filled in from current presence; none without a group.
    std::optional<GroupState> group;
    std::vector<NearbyDevice> nearbyDevices;
    std::vector<NearbyGroup> nearbyGroups;
    std::vector<JoinRequest> pendingRequests;
    // As stored; while permissionsReady is false the core treats sharingPaused as true.
    AppSettings settings;
    std::vector<Capability> capabilities;
    RuntimeStats runtime;
    bool needsGroupName = false;
    friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};

template <> struct RecordDefinition<AppSnapshot> {
    static constexpr std::string_view name = "AppSnapshot";
    static constexpr auto fields = std::tuple {
        field("permissionsReady", &AppSnapshot::permissionsReady),
        field("device", &AppSnapshot::device),
        field("group", &AppSnapshot::group, Presence::Optional),
        field("nearbyDevices", &AppSnapshot::nearbyDevices),
        field("nearbyGroups", &AppSnapshot::nearbyGroups),
        field("pendingRequests", &AppSnapshot::pendingRequests),
        field("settings", &AppSnapshot::settings),
        field("capabilities", &AppSnapshot::capabilities),
        field("runtime", &AppSnapshot::runtime),
        field("needsGroupName", &AppSnapshot::needsGroupName),
    };
};
static_assert(definition_is_valid<AppSnapshot>());

} // namespace velmora::model
