#pragma once
// The records that describe the computers of a group and where their screens sit.

#include "model/platform.hpp"
#include "model/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::model {

// Who a computer is; carried wherever a computer is named.
struct DeviceIdentity {
    std::string id; // device id: 24 lower-case hex characters derived from publicKey
    std::string name; // the computer's name as people see it
    Platform platform = Platform::Unknown;
    std::string publicKey; // static X25519 public key, base64url without padding
    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// One computer in a group's member list; its first four fields repeat its DeviceIdentity.
struct GroupMember {
    std::string id;
    std::string name;
    Platform platform = Platform::Unknown;
    std::string publicKey;
    bool online = false;
    bool paused = false; // the member's own sharingPaused, used without a fresh heartbeat
    std::optional<std::uint64_t> lastSeenMs;
    friend bool operator==(const GroupMember&, const GroupMember&) = default;
};

// One monitor: its column and row relative to the primary monitor, counted in monitors, and its
// size in pixels.
struct DisplayInfo {
    std::string id;
    std::string name;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// A computer's place in the 5 by 5 layout grid. The numbers are stored as doubles and compare as
// doubles (a NaN equals nothing); the layout rules that make them whole belong to the group core.
struct LayoutNode {
    std::string deviceId;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    std::vector<DisplayInfo> displays;
    friend bool operator==(const LayoutNode&, const LayoutNode&) = default;
};

template <> struct RecordDefinition<DeviceIdentity> {
    static constexpr std::string_view name = "DeviceIdentity";
    static constexpr auto fields = std::tuple {
        field("id", &DeviceIdentity::id),
        field("name", &DeviceIdentity::name),
        field("platform", &DeviceIdentity::platform),
        field("publicKey", &DeviceIdentity::publicKey),
    };
};

template <> struct RecordDefinition<GroupMember> {
    static constexpr std::string_view name = "GroupMember";
    static constexpr auto fields = std::tuple {
        field("id", &GroupMember::id),
        field("name", &GroupMember::name),
        field("platform", &GroupMember::platform),
        field("publicKey", &GroupMember::publicKey),
        field("online", &GroupMember::online),
        field("paused", &GroupMember::paused, Presence::Default),
        field("lastSeenMs", &GroupMember::lastSeenMs, Presence::Optional),
    };
};

template <> struct RecordDefinition<DisplayInfo> {
    static constexpr std::string_view name = "DisplayInfo";
    static constexpr auto fields = std::tuple {
        field("id", &DisplayInfo::id),
        field("name", &DisplayInfo::name),
        field("offsetX", &DisplayInfo::offsetX),
        field("offsetY", &DisplayInfo::offsetY),
        field("width", &DisplayInfo::width),
        field("height", &DisplayInfo::height),
        field("primary", &DisplayInfo::primary),
    };
};

template <> struct RecordDefinition<LayoutNode> {
    static constexpr std::string_view name = "LayoutNode";
    static constexpr auto fields = std::tuple {
        field("deviceId", &LayoutNode::deviceId),
        field("x", &LayoutNode::x),
        field("y", &LayoutNode::y),
        field("width", &LayoutNode::width),
        field("height", &LayoutNode::height),
        field("displays", &LayoutNode::displays, Presence::Default),
    };
};

// The display list of a computer whose system reports no monitor.
DisplayInfo fallback_display();

// Same length and equal monitors at every position: the order of the monitors counts.
bool display_lists_equal(const std::vector<DisplayInfo>& left, const std::vector<DisplayInfo>& right);

} // namespace velmora::model
