// Writing the front end's snapshot of a large group: 256 members with their monitors and 64
// computers nearby. snapshot_write is our record writer; snapshot_write_baseline dumps an
// nlohmann-json value holding the same document, built once outside the timed loop. Both produce
// a fresh string per iteration, as the core does for every snapshot it sends.

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "model/payload/payload_json.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velmora;
using namespace velmora::model;

constexpr int member_count = 256;
constexpr int nearby_count = 64;
constexpr int nearby_group_count = 8;

// Deterministic stand-ins with the real shapes: 24 hex device ids, 43-character keys, UUIDs.
std::string device_id(std::uint32_t seed)
{
    std::array<std::uint8_t, 12> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 131 + i * 29 + 7);
    return to_lower_hex(bytes);
}

std::string public_key(std::uint32_t seed)
{
    std::array<std::uint8_t, 32> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 37 + i * 11 + 3);
    return base64url_encode(bytes);
}

std::string uuid_text(std::uint32_t seed)
{
    std::array<std::uint8_t, 16> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 53 + i * 17 + 1);
    const std::string hex = to_lower_hex(bytes);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-'
        + hex.substr(20);
}

// Mostly plain names, with some that need escaping or carry non-ASCII text.
std::string computer_name(int index)
{
    switch (index % 16) {
    case 3:
        return "Büro-Laptop " + std::to_string(index);
    case 7:
        return "会議室 " + std::to_string(index);
    case 11:
        return "Lab \"East\" " + std::to_string(index);
    default:
        return "Workstation " + std::to_string(index);
    }
}

Platform platform_of(int index)
{
    constexpr std::array platforms { Platform::Linux, Platform::Windows, Platform::Macos, Platform::Windows };
    return platforms[static_cast<std::size_t>(index) % platforms.size()];
}

// One to three monitors per computer, the first one primary.
std::vector<DisplayInfo> displays_of(int index)
{
    std::vector<DisplayInfo> displays;
    const int count = 1 + index % 3;
    for (int d = 0; d < count; ++d) {
        displays.push_back(DisplayInfo { .id = "display-" + std::to_string(d),
            .name = d == 0 ? "DP-1" : "HDMI-" + std::to_string(d),
            .offsetX = d == 2 ? -1 : d,
            .offsetY = 0,
            .width = d == 0 ? 2560u : 1920u,
            .height = d == 0 ? 1440u : 1080u,
            .primary = d == 0 });
    }
    return displays;
}

GroupState large_group(const DeviceIdentity& self)
{
    GroupState group { .id = uuid_text(1), .name = "Trading Floor", .revision = 1'204 };
    for (int i = 0; i < member_count; ++i) {
        const bool is_self = i == 0;
        const auto seed = static_cast<std::uint32_t>(100 + i);
        GroupMember member { .id = is_self ? self.id : device_id(seed),
            .name = is_self ? self.name : computer_name(i),
            .platform = is_self ? self.platform : platform_of(i),
            .publicKey = is_self ? self.publicKey : public_key(seed),
            .online = i % 5 != 0,
            .paused = i % 17 == 0,
            .lastSeenMs = is_self ? std::nullopt : std::optional<std::uint64_t>(1'500 + i * 250) };
        group.layout.push_back(LayoutNode { .deviceId = member.id,
            .x = static_cast<double>(i % 16),
            .y = static_cast<double>(i / 16),
            .width = 1.0,
            .height = 1.0,
            .displays = displays_of(i) });
        group.members.push_back(std::move(member));
    }
    group.internet = GroupInternetPolicy {
        .fallbackEnabled = true, .videoEnabled = false, .updatedAtMs = 1'741'064'767'000, .updatedBy = self.id
    };
    for (std::uint32_t i = 0; i < 4; ++i)
        group.removed.push_back(
            RemovedMember { public_key(900 + i), std::uint64_t { 1'741'000'000'000 } + i * 60'000 });
    return group;
}

std::vector<NearbyDevice> nearby_devices()
{
    std::vector<NearbyDevice> devices;
    for (int i = 0; i < nearby_count; ++i) {
        const auto seed = static_cast<std::uint32_t>(2'000 + i);
        // Seen every 400 ms further back; online while at most 16 s ago.
        const std::uint64_t age_ms = static_cast<std::uint64_t>(i) * 400;
        NearbyDevice device { .id = device_id(seed),
            .name = computer_name(1'000 + i),
            .platform = platform_of(i),
            .online = age_ms <= 16'000,
            .lastSeenMs = age_ms,
            .publicKey = public_key(seed) };
        if (device.online) device.latencyMs = static_cast<std::uint32_t>(1 + i % 40);
        if (i % 2 == 0) {
            const int group = i % nearby_group_count;
            device.groupId = uuid_text(static_cast<std::uint32_t>(500 + group));
            device.groupName = "Room " + std::to_string(group);
        }
        const std::string ip
            = i % 8 == 0 ? "fe80::1c2d:3e4f:" + std::to_string(i) : "192.168.1." + std::to_string(20 + i);
        device.addresses = { nearby_address_text(ip, static_cast<std::uint16_t>(40'000 + i)) };
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<NearbyGroup> nearby_groups()
{
    std::vector<NearbyGroup> groups;
    for (int g = 0; g < nearby_group_count; ++g) {
        NearbyGroup group { .id = uuid_text(static_cast<std::uint32_t>(500 + g)),
            .name = "Room " + std::to_string(g),
            .onlineMembers = 3,
            .totalMembers = 4,
            .representativeId = device_id(static_cast<std::uint32_t>(2'000 + g)) };
        for (int m = 0; m < 4; ++m)
            group.memberNames.push_back(computer_name(1'000 + g + m * nearby_group_count));
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<Capability> capabilities()
{
    return {
        { "network", "Network", CapabilityStatus::Ready, "Velmora can reach the local network." },
        { "inputCapture", "Input capture", CapabilityStatus::Ready, "Keyboard and mouse can be shared." },
        { "inputInjection", "Input control", CapabilityStatus::Ready, "This computer can be controlled." },
        { "clipboard", "Clipboard", CapabilityStatus::Ready, "The clipboard can be shared." },
        { "screenCapture", "Screen capture", CapabilityStatus::PermissionNeeded,
            "Allow \"Velmora\" to record the screen." },
        { "notifications", "Notifications", CapabilityStatus::Ready, "Notifications can be shown." },
    };
}

AppSnapshot large_snapshot()
{
    AppSnapshot snapshot;
    snapshot.permissionsReady = true;
    snapshot.device = DeviceIdentity { device_id(1), "Studio Desk", Platform::Linux, public_key(1) };
    snapshot.group = large_group(snapshot.device);
    snapshot.nearbyDevices = nearby_devices();
    snapshot.nearbyGroups = nearby_groups();
    for (std::uint32_t r = 0; r < 2; ++r) {
        snapshot.pendingRequests.push_back(JoinRequest { .id = uuid_text(700 + r),
            .fromDevice = { device_id(3'000 + r), computer_name(3'000 + static_cast<int>(r)),
                Platform::Windows, public_key(3'000 + r) },
            .requestedGroupId = snapshot.group->id,
            .requestedGroupName = r == 0 ? std::optional<std::string>(snapshot.group->name) : std::nullopt,
            .receivedAt = DateTime { 1'741'064'767 + r, 0 },
            .expiresAt = DateTime { 1'741'064'827 + r, 500'000'000 } });
    }
    snapshot.settings.relayUrl = "wss://relay.example.net/v2/connect";
    snapshot.capabilities = capabilities();

    RuntimeStats& runtime = snapshot.runtime;
    runtime.listeningPort = 47'213;
    runtime.discoveryActive = true;
    const auto& members = snapshot.group->members;
    for (std::size_t i = 1; i < members.size(); ++i) {
        const ConnectionPath path = !members[i].online ? ConnectionPath::Offline
            : i % 7 == 0                               ? ConnectionPath::Relay
                                                       : ConnectionPath::Lan;
        runtime.peerConnectionPaths.emplace(members[i].id, path);
        if (members[i].online) runtime.connectedPeerIds.push_back(members[i].id);
    }
    runtime.activeRoutes = { ActiveRoute { snapshot.device.id, members[1].id, uuid_text(800), true } };
    runtime.videoLease = VideoLease { uuid_text(801), snapshot.device.id, members[1].id, members[1].name,
        true, false, 29.97, 48 };
    runtime.lastError = "Input returned to this computer: the target did not answer";
    runtime.inputEventsSent = 1'834'112;
    runtime.inputEventsReceived = 12'406;
    runtime.pointerEventsInjected = 9'871;
    runtime.videoFramesSent = 0;
    runtime.videoFramesReceived = 90'117;
    runtime.lastVideoFrameAtMs = 1'741'064'800'123;
    runtime.relayStatus = RelayStatus::Connected;
    return snapshot;
}

void snapshot_write(benchmark::State& run)
{
    const AppSnapshot snapshot = large_snapshot();
    std::size_t bytes = 0;
    for (auto _ : run) {
        std::string text = app_snapshot_json(snapshot);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * bytes));
    run.counters["bytes"] = static_cast<double>(bytes);
}

// The same document, read back from our own text so both sides hold exactly the same keys,
// order (nlohmann sorts object keys; the text it writes has the same size) and values.
void snapshot_write_baseline(benchmark::State& run)
{
    const nlohmann::json value = nlohmann::json::parse(app_snapshot_json(large_snapshot()));
    std::size_t bytes = 0;
    for (auto _ : run) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * bytes));
    run.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(snapshot_write)->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_write_baseline)->Unit(benchmark::kMicrosecond);
