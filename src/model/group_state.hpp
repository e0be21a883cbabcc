#pragma once
// The record of one group: identity, change counter, members, layout, Internet policy and the
// computers removed from it.

#include "model/group_records.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::model {

// What the members may send through the Internet relay.
struct GroupInternetPolicy {
    bool fallbackEnabled = false;
    bool videoEnabled = false; // counts only while fallbackEnabled is true
    std::uint64_t updatedAtMs = 0;
    std::string updatedBy; // device id of the computer that made the last change
    friend bool operator==(const GroupInternetPolicy&, const GroupInternetPolicy&) = default;
};

// A computer removed from the group; refused when it asks again.
struct RemovedMember {
    std::string publicKey;
    std::uint64_t removedAtMs = 0;
    friend bool operator==(const RemovedMember&, const RemovedMember&) = default;
};

struct GroupState {
    std::string id;
    std::string name;
    std::uint64_t revision = 0;
    std::vector<GroupMember> members;
    std::vector<LayoutNode> layout;
    std::optional<GroupInternetPolicy> internet; // absent: the policy was never set, allowing neither
    std::vector<RemovedMember> removed;
    friend bool operator==(const GroupState&, const GroupState&) = default;
};

template <> struct RecordDefinition<GroupInternetPolicy> {
    static constexpr std::string_view name = "GroupInternetPolicy";
    static constexpr auto fields = std::tuple {
        field("fallbackEnabled", &GroupInternetPolicy::fallbackEnabled),
        field("videoEnabled", &GroupInternetPolicy::videoEnabled),
        field("updatedAtMs", &GroupInternetPolicy::updatedAtMs),
        field("updatedBy", &GroupInternetPolicy::updatedBy),
    };
};

template <> struct RecordDefinition<RemovedMember> {
    static constexpr std::string_view name = "RemovedMember";
    static constexpr auto fields = std::tuple {
        field("publicKey", &RemovedMember::publicKey),
        field("removedAtMs", &RemovedMember::removedAtMs),
    };
};

// Writers leave `internet` out when there is no policy and `removed` out when it is empty, in
// every format.
template <> struct RecordDefinition<GroupState> {
    static constexpr std::string_view name = "GroupState";
    static constexpr auto fields = std::tuple {
        field("id", &GroupState::id),
        field("name", &GroupState::name),
        field("revision", &GroupState::revision),
        field("members", &GroupState::members),
        field("layout", &GroupState::layout),
        field("internet", &GroupState::internet, Presence::OptionalDefault, Omit::WhenAbsent),
        field("removed", &GroupState::removed, Presence::Default, Omit::WhenEmpty),
    };
};

} // namespace velmora::model
