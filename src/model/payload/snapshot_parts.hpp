#pragma once
// The parts of the front end's snapshot that describe this process and its surroundings: nearby
// computers and groups, capabilities and the live runtime figures.

#include "model/payload/video_lease.hpp"
#include "model/platform.hpp"
#include "model/record.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::model {

enum class CapabilityStatus : std::uint8_t { Ready, PermissionNeeded, Unavailable, Checking };
enum class ConnectionPath : std::uint8_t { Lan, DirectInternet, Relay, Offline };
enum class RelayStatus : std::uint8_t { Disabled, Connecting, Connected, Error };

template <> struct EnumDefinition<CapabilityStatus> {
    static constexpr std::string_view name = "CapabilityStatus";
    static constexpr std::array<std::string_view, 4> names { "ready", "permission-needed", "unavailable",
        "checking" };
};

template <> struct EnumDefinition<ConnectionPath> {
    static constexpr std::string_view name = "ConnectionPath";
    static constexpr std::array<std::string_view, 4> names { "lan", "direct-internet", "relay", "offline" };
};

template <> struct EnumDefinition<RelayStatus> {
    static constexpr std::string_view name = "RelayStatus";
    static constexpr std::array<std::string_view, 4> names { "disabled", "connecting", "connected", "error" };
};

// A computer seen on the local network.
struct NearbyDevice {
    std::string id;
    std::string name; // as it announced itself
    Platform platform = Platform::Unknown;
    bool online = false;
    std::uint64_t lastSeenMs = 0; // an age at snapshot time, not a time of day
    std::optional<std::uint32_t> latencyMs;
    std::optional<std::string> groupId;
    std::optional<std::string> groupName;
    std::string publicKey;
    std::vector<std::string> addresses; // exactly one "ip:port", see nearby_address_text
    friend bool operator==(const NearbyDevice&, const NearbyDevice&) = default;
};

// One computer's advertisement of a group whose advertisements disagree.
struct NearbyGroupClaim {
    std::string computerId;
    std::string computerName;
    std::string groupName;
    std::uint64_t totalMembers = 0;
    friend bool operator==(const NearbyGroupClaim&, const NearbyGroupClaim&) = default;
};

// A group that computers on the local network advertise.
struct NearbyGroup {
    std::string id;
    std::string name;
    std::uint64_t onlineMembers = 0;
    std::uint64_t totalMembers = 0;
    std::string representativeId; // the computer through which this one asks to join
    std::vector<std::string> memberNames;
    // Empty while the advertisements agree; otherwise every one of them, the longest-standing
    // first, so the person picks the computer to ask by its name.
    std::vector<NearbyGroupClaim> conflictingClaims;
    friend bool operator==(const NearbyGroup&, const NearbyGroup&) = default;
};

// An input route this computer is driving.
struct ActiveRoute {
    std::string sourceDeviceId;
    std::string targetDeviceId;
    std::string routeId; // a fresh random UUID per route
    bool active = false;
    friend bool operator==(const ActiveRoute&, const ActiveRoute&) = default;
};

// A system facility the program needs, and its state.
struct Capability {
    std::string
        id; // "network", "inputCapture", "inputInjection", "clipboard", "screenCapture", "notifications"
    std::string label;
    CapabilityStatus status = CapabilityStatus::Checking;
    std::string detail; // one sentence for the user
    friend bool operator==(const Capability&, const Capability&) = default;
};

struct RuntimeStats {
    std::uint16_t listeningPort = 0;
    bool discoveryActive = false;
    std::vector<std::string> connectedPeerIds;
    std::vector<ActiveRoute> activeRoutes;
    std::optional<VideoLease> videoLease;
    std::optional<std::string> lastError; // one sentence for the user
    std::uint64_t inputEventsSent = 0;
    std::uint64_t inputEventsReceived = 0;
    std::uint64_t pointerEventsInjected = 0;
    std::uint64_t videoFramesSent = 0;
    std::uint64_t videoFramesReceived = 0;
    std::optional<std::uint64_t> lastVideoFrameAtMs; // Unix-epoch milliseconds
    RelayStatus relayStatus = RelayStatus::Disabled;
    std::optional<std::string> relayError;
    // One entry per other group member, keyed by device id; the order carries no meaning (a
    // sorted map keeps the text stable).
    std::map<std::string, ConnectionPath> peerConnectionPaths;
    friend bool operator==(const RuntimeStats&, const RuntimeStats&) = default;
};

// Every optional field here is written as null when absent, never left out.
template <> struct RecordDefinition<NearbyDevice> {
    static constexpr std::string_view name = "NearbyDevice";
    static constexpr auto fields = std::tuple {
        field("id", &NearbyDevice::id),
        field("name", &NearbyDevice::name),
        field("platform", &NearbyDevice::platform),
        field("online", &NearbyDevice::online),
        field("lastSeenMs", &NearbyDevice::lastSeenMs),
        field("latencyMs", &NearbyDevice::latencyMs, Presence::Optional),
        field("groupId", &NearbyDevice::groupId, Presence::Optional),
        field("groupName", &NearbyDevice::groupName, Presence::Optional),
        field("publicKey", &NearbyDevice::publicKey),
        field("addresses", &NearbyDevice::addresses),
    };
};

template <> struct RecordDefinition<NearbyGroupClaim> {
    static constexpr std::string_view name = "NearbyGroupClaim";
    static constexpr auto fields = std::tuple {
        field("computerId", &NearbyGroupClaim::computerId),
        field("computerName", &NearbyGroupClaim::computerName),
        field("groupName", &NearbyGroupClaim::groupName),
        field("totalMembers", &NearbyGroupClaim::totalMembers),
    };
};

template <> struct RecordDefinition<NearbyGroup> {
    static constexpr std::string_view name = "NearbyGroup";
    static constexpr auto fields = std::tuple {
        field("id", &NearbyGroup::id),
        field("name", &NearbyGroup::name),
        field("onlineMembers", &NearbyGroup::onlineMembers),
        field("totalMembers", &NearbyGroup::totalMembers),
        field("representativeId", &NearbyGroup::representativeId),
        field("memberNames", &NearbyGroup::memberNames),
        field("conflictingClaims", &NearbyGroup::conflictingClaims, Presence::Default),
    };
};

template <> struct RecordDefinition<ActiveRoute> {
    static constexpr std::string_view name = "ActiveRoute";
    static constexpr auto fields = std::tuple {
        field("sourceDeviceId", &ActiveRoute::sourceDeviceId),
        field("targetDeviceId", &ActiveRoute::targetDeviceId),
        field("routeId", &ActiveRoute::routeId),
        field("active", &ActiveRoute::active),
    };
};

template <> struct RecordDefinition<Capability> {
    static constexpr std::string_view name = "Capability";
    static constexpr auto fields = std::tuple {
        field("id", &Capability::id),
        field("label", &Capability::label),
        field("status", &Capability::status),
        field("detail", &Capability::detail),
    };
};

template <> struct RecordDefinition<RuntimeStats> {
    static constexpr std::string_view name = "RuntimeStats";
    static constexpr auto fields = std::tuple {
        field("listeningPort", &RuntimeStats::listeningPort),
        field("discoveryActive", &RuntimeStats::discoveryActive),
        field("connectedPeerIds", &RuntimeStats::connectedPeerIds),
        field("activeRoutes", &RuntimeStats::activeRoutes),
        field("videoLease", &RuntimeStats::videoLease, Presence::Optional),
        field("lastError", &RuntimeStats::lastError, Presence::Optional),
        field("inputEventsSent", &RuntimeStats::inputEventsSent),
        field("inputEventsReceived", &RuntimeStats::inputEventsReceived),
        field("pointerEventsInjected", &RuntimeStats::pointerEventsInjected),
        field("videoFramesSent", &RuntimeStats::videoFramesSent),
        field("videoFramesReceived", &RuntimeStats::videoFramesReceived),
        field("lastVideoFrameAtMs", &RuntimeStats::lastVideoFrameAtMs, Presence::Optional),
        field("relayStatus", &RuntimeStats::relayStatus),
        field("relayError", &RuntimeStats::relayError, Presence::Optional),
        field("peerConnectionPaths", &RuntimeStats::peerConnectionPaths),
    };
};

static_assert(definition_is_valid<NearbyDevice>() && definition_is_valid<NearbyGroupClaim>()
    && definition_is_valid<NearbyGroup>() && definition_is_valid<ActiveRoute>()
    && definition_is_valid<Capability>() && definition_is_valid<RuntimeStats>());

// The one address form of a nearby computer: the IP address as text, ':' and the port in
// decimal; an IPv6 address is given without brackets ("fe80::1:4242").
std::string nearby_address_text(std::string_view ip_address, std::uint16_t port);

} // namespace velmora::model
