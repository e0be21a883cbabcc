#include "core/snapshot_rules.hpp"

#include "base/lower_case.hpp"
#include "core/lan_peer_rules.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace velmora::core {

namespace {

bool pause_report_counts(const PauseReport& report, Instant now, const SnapshotWindows& windows)
{
    return now <= report.received_at || now - report.received_at < windows.pause_report;
}

// The LAN entry of a member, counted only under the member's own key.
const LanPeer* member_lan_peer_locked(const model::GroupMember& member, const TextMap<LanPeer>& table)
{
    const auto found = table.find(member.id);
    if (found == table.end() || found->second.public_key != member.publicKey) return nullptr;
    return &found->second;
}

} // namespace

SnapshotWindows snapshot_windows(const CoreConfig& config)
{
    return { config.lan_online_window, config.pause_report_window };
}

std::uint64_t age_millis(Instant at, Instant now)
{
    if (at >= now) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count());
}

std::vector<std::string> prune_expired_join_requests(
    TextMap<PendingJoinRequest>& table, const model::DateTime& now)
{
    std::vector<std::string> expired;
    std::erase_if(table, [&](const auto& entry) {
        if (entry.second.request.expiresAt > now) return false;
        expired.push_back(entry.first);
        return true;
    });
    return expired;
}

void sort_nearby_by_name(std::vector<model::NearbyDevice>& devices)
{
    // Each name is lower-cased once, not once per comparison.
    std::vector<std::string> keys;
    keys.reserve(devices.size());
    for (const auto& device : devices)
        keys.push_back(unicode_lower(device.name));
    std::vector<std::size_t> order(devices.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        return std::tie(keys[a], devices[a].id) < std::tie(keys[b], devices[b].id);
    });
    std::vector<model::NearbyDevice> sorted;
    sorted.reserve(devices.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(devices[index]));
    devices = std::move(sorted);
}

std::vector<model::NearbyDevice> nearby_devices_locked(const TextMap<LanPeer>& table, Instant now,
    const SnapshotWindows& windows, std::span<const std::string> own_ids)
{
    // One computer under two keys: the entry seen last stands for it.
    std::map<std::pair<std::string_view, std::string>, const LanPeer*> latest;
    for (const auto& [id, peer] : table) {
        if (std::ranges::find(own_ids, peer.id) != own_ids.end()) continue;
        const std::string address
            = model::nearby_address_text(peer.address.ip.to_string(), peer.address.tcp_port);
        auto [found, inserted] = latest.try_emplace({ std::string_view(peer.name), address }, &peer);
        if (!inserted && found->second->last_seen < peer.last_seen) found->second = &peer;
    }
    std::vector<model::NearbyDevice> devices;
    devices.reserve(latest.size());
    for (const auto& [key, peer] : latest) {
        model::NearbyDevice& device = devices.emplace_back();
        device.id = peer->id;
        device.name = peer->name;
        device.platform = peer->platform;
        device.online = within_window(peer->last_seen, now, windows.fresh);
        device.lastSeenMs = age_millis(peer->last_seen, now);
        device.latencyMs = peer->latency_ms;
        device.groupId = peer->group_id;
        device.groupName = peer->group_name;
        device.publicKey = peer->public_key;
        device.addresses.push_back(key.second);
    }
    sort_nearby_by_name(devices);
    return devices;
}

std::vector<model::NearbyGroup> nearby_groups_locked(
    const TextMap<LanPeer>& table, Instant now, const SnapshotWindows& windows)
{
    std::map<std::string, model::NearbyGroup, std::less<>> groups;
    for (const auto& [id, peer] : table) {
        if (!peer.group_id || !peer.group_name) continue;
        if (!within_window(peer.last_seen, now, windows.fresh)) continue;
        auto [found, created] = groups.try_emplace(*peer.group_id);
        model::NearbyGroup& group = found->second;
        if (created) {
            group.id = *peer.group_id;
            group.name = *peer.group_name;
            group.representativeId = peer.id;
            group.totalMembers = peer.group_count == 0 ? 1 : peer.group_count;
        }
        group.onlineMembers += 1;
        group.totalMembers = std::max(group.totalMembers, peer.group_count);
        group.memberNames.push_back(peer.name);
    }
    std::vector<model::NearbyGroup> list;
    list.reserve(groups.size());
    for (auto& [id, group] : groups)
        list.push_back(std::move(group));
    return list;
}

MemberPresence member_presence_locked(const model::GroupMember& member, const TextMap<LanPeer>& table,
    Instant now, const SnapshotWindows& windows, const RelayPresenceLookup& on_relay)
{
    MemberPresence presence;
    const LanPeer* peer = member_lan_peer_locked(member, table);
    if (peer && peer->last_contact) {
        presence.last_seen_ms = age_millis(*peer->last_contact, now);
        presence.lan_reachable = within_window(peer->last_contact, now, windows.fresh);
    }
    if (presence.lan_reachable) {
        presence.path = model::ConnectionPath::Lan;
        presence.online = true;
        presence.advertised_paused = peer->paused;
    } else if (on_relay && on_relay(member.id)) {
        presence.path = model::ConnectionPath::Relay;
        presence.online = true;
    }
    return presence;
}

GroupPresence group_presence_locked(const model::GroupState& saved, const model::DeviceIdentity& own,
    bool own_paused, const TextMap<LanPeer>& table, const TextMap<PauseReport>& pause_reports, Instant now,
    const SnapshotWindows& windows, const RelayPresenceLookup& on_relay)
{
    GroupPresence result { saved, {}, {} };
    for (model::GroupMember& member : result.group.members) {
        if (member.id == own.id) {
            member.name = own.name;
            member.platform = own.platform;
            member.online = true;
            member.paused = own_paused;
            member.lastSeenMs = 0;
            continue;
        }
        const MemberPresence presence = member_presence_locked(member, table, now, windows, on_relay);
        result.paths.insert_or_assign(member.id, presence.path);
        member.online = presence.online;
        if (auto report = pause_reports.find(member.id);
            report != pause_reports.end() && pause_report_counts(report->second, now, windows))
            member.paused = report->second.paused;
        else if (presence.advertised_paused)
            member.paused = *presence.advertised_paused;
        member.lastSeenMs = presence.last_seen_ms;
        if (member.online) result.connected_ids.push_back(member.id);
    }
    return result;
}

std::vector<std::string> online_member_ids_locked(const model::GroupState& saved, std::string_view own_id,
    const TextMap<LanPeer>& table, Instant now, const SnapshotWindows& windows,
    const RelayPresenceLookup& on_relay)
{
    std::vector<std::string> ids;
    for (const model::GroupMember& member : saved.members) {
        if (member.id == own_id || member_presence_locked(member, table, now, windows, on_relay).online)
            ids.push_back(member.id);
    }
    std::ranges::sort(ids);
    return ids;
}

namespace {

// Where the local network's way in is opened on each system.
std::string_view network_capability_detail(model::Platform platform)
{
    if (platform == model::Platform::Linux)
        return "Allow local-subnet connections to Velmora through the Linux firewall (nftables, firewalld or "
               "ufw) when one is active. Managed firewall policies may also need administrator approval.";
    return "Allow this Velmora executable through Windows Firewall for local-subnet connections. Managed or "
           "third-party firewall policies may also need administrator approval.";
}

} // namespace

std::vector<model::Capability> snapshot_capabilities(FirewallStatus firewall, model::Platform platform)
{
    using model::CapabilityStatus;
    CapabilityStatus network = CapabilityStatus::Checking;
    switch (firewall) {
    case FirewallStatus::NotChecked:
        network = CapabilityStatus::Checking;
        break;
    case FirewallStatus::Allowed:
        network = CapabilityStatus::Ready;
        break;
    case FirewallStatus::Blocked:
        network = CapabilityStatus::PermissionNeeded;
        break;
    case FirewallStatus::Unknown:
        network = CapabilityStatus::Unavailable;
        break;
    }
    return {
        { "network", "Local network", network, std::string(network_capability_detail(platform)) },
        { "inputCapture", "Input capture", CapabilityStatus::Ready, "Keyboard and mouse capture is active" },
        { "inputInjection", "Input control", CapabilityStatus::Ready, "Remote input injection is active" },
        { "clipboard", "Clipboard", CapabilityStatus::Ready, "Text, HTML, RTF, and images" },
        { "screenCapture", "Screen recording", CapabilityStatus::Ready, "Screen preview is available" },
        { "notifications", "Notifications", CapabilityStatus::Checking,
            "Optional. Manage connection notifications in system settings; notification delivery is not "
            "verified here." },
    };
}

} // namespace velmora::core
