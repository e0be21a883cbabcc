#pragma once
// One request from another computer to join this computer's group (or to form one with it).

#include "model/group_records.hpp"
#include "model/payload/date_time.hpp"
#include "model/record.hpp"

#include <optional>
#include <string>

namespace velmora::model {

struct JoinRequest {
    std::string id;
    DeviceIdentity fromDevice;
    std::optional<std::string> requestedGroupId; // none: asks to form a new group
    std::optional<std::string> requestedGroupName; // as the requester saw it advertised
    DateTime receivedAt;
    DateTime expiresAt;
    friend bool operator==(const JoinRequest&, const JoinRequest&) = default;
};

template <> struct RecordDefinition<JoinRequest> {
    static constexpr std::string_view name = "JoinRequest";
    static constexpr auto fields = std::tuple {
        field("id", &JoinRequest::id),
        field("fromDevice", &JoinRequest::fromDevice),
        field("requestedGroupId", &JoinRequest::requestedGroupId, Presence::Optional),
        field("requestedGroupName", &JoinRequest::requestedGroupName, Presence::Optional),
        field("receivedAt", &JoinRequest::receivedAt),
        field("expiresAt", &JoinRequest::expiresAt),
    };
};
static_assert(definition_is_valid<JoinRequest>());

} // namespace velmora::model
