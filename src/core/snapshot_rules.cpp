#include "core/snapshot_rules.hpp"

#include "base/lower_case.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/name_rules.hpp"
#include "core/presence/member_state_rule.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace velmora::core {

namespace {

// The address as asio writes it; IPv4 is written here, which costs a fraction of its
// formatted printing, paid for every nearby computer at every build.
std::string address_text(const boost::asio::ip::address& ip)
{
    if (!ip.is_v4()) return ip.to_string();
    const boost::asio::ip::address_v4::bytes_type bytes = ip.to_v4().to_bytes();
    std::string text;
    text.reserve(15);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index != 0) text.push_back('.');
        const unsigned value = bytes[index];
        if (value >= 100) text.push_back(static_cast<char>('0' + value / 100));
        if (value >= 10) text.push_back(static_cast<char>('0' + value / 10 % 10));
        text.push_back(static_cast<char>('0' + value % 10));
    }
    return text;
}

// The LAN entry of a member, counted only under the member's own key.
const LanPeer* member_lan_peer_locked(const model::GroupMember& member, const TextMap<LanPeer>& table)
{
    const auto found = table.find(member.id);
    if (found == table.end() || found->second.public_key != member.publicKey) return nullptr;
    return &found->second;
}

} // namespace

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
    const PresenceConfig& windows, std::span<const std::string> own_ids)
{
    // One computer under two keys: the entry seen last stands for it.
    std::map<std::pair<std::string_view, std::string>, const LanPeer*> latest;
    for (const auto& [id, peer] : table) {
        if (std::ranges::find(own_ids, peer.id) != own_ids.end()) continue;
        const std::string address
            = model::nearby_address_text(address_text(peer.address.ip), peer.address.tcp_port);
        auto [found, inserted] = latest.try_emplace({ std::string_view(peer.name), address }, &peer);
        if (!inserted && found->second->last_seen < peer.last_seen) found->second = &peer;
    }
    std::vector<model::NearbyDevice> devices;
    devices.reserve(latest.size());
    for (const auto& [key, peer] : latest) {
        model::NearbyDevice& device = devices.emplace_back();
        device.id = peer->id;
        device.name = shown_name_or_short_id(peer->name, peer->id);
        device.platform = peer->platform;
        device.online = within_window(peer->last_seen, now, windows.window);
        device.lastSeenMs = age_millis(peer->last_seen, now);
        device.latencyMs = peer->latency_ms;
        device.groupId = peer->group_id;
        if (peer->group_name) device.groupName = shown_name(*peer->group_name);
        device.publicKey = peer->public_key;
        device.addresses.push_back(key.second);
    }
    sort_nearby_by_name(devices);
    return devices;
}

namespace {

// This computer's own group, seen only through its members: a computer that merely advertises
// the group's id is none of them. Absent while no other member is seen.
std::optional<model::NearbyGroup> own_group_card(const model::GroupState& group, std::string_view own_id,
    const TextMap<LanPeer>& table, Instant now, const PresenceConfig& windows)
{
    model::NearbyGroup card;
    card.id = group.id;
    card.name = shown_name(group.name);
    card.totalMembers = group.members.size();
    for (const model::GroupMember& member : group.members) {
        if (member.id == own_id) continue;
        const LanPeer* peer = member_lan_peer_locked(member, table);
        if (!peer || !within_window(peer->last_seen, now, windows.window)) continue;
        if (card.representativeId.empty()) card.representativeId = member.id;
        card.onlineMembers += 1;
        card.memberNames.push_back(shown_name_or_short_id(member.name, member.id));
    }
    if (card.onlineMembers == 0) return std::nullopt;
    return card;
}

std::uint64_t advertised_count(const LanPeer& peer)
{
    return peer.group_count == 0 ? 1 : peer.group_count;
}

// Another group, from what its advertisers claim. They agree when all give the same name and
// none states fewer members than advertise the group; the one advertising longest then stands
// for it. When they disagree, every claim is listed for the person to choose from.
model::NearbyGroup other_group_card(std::string_view group_id, std::vector<const LanPeer*> advertisers)
{
    std::ranges::sort(advertisers, [](const LanPeer* a, const LanPeer* b) {
        return std::tuple(a->group_since.value_or(a->last_seen), std::string_view(a->id))
            < std::tuple(b->group_since.value_or(b->last_seen), std::string_view(b->id));
    });
    const LanPeer& first = *advertisers.front();
    model::NearbyGroup card;
    card.id = std::string(group_id);
    card.name = shown_name(*first.group_name);
    card.representativeId = first.id;
    card.onlineMembers = advertisers.size();
    bool agree = true;
    for (const LanPeer* peer : advertisers) {
        card.totalMembers = std::max(card.totalMembers, advertised_count(*peer));
        card.memberNames.push_back(shown_name_or_short_id(peer->name, peer->id));
        // A count of 0 states none, so it cannot be exceeded.
        agree = agree && *peer->group_name == *first.group_name
            && (peer->group_count == 0 || peer->group_count >= advertisers.size());
    }
    if (agree) return card;
    for (const LanPeer* peer : advertisers) {
        card.conflictingClaims.push_back(
            model::NearbyGroupClaim { peer->id, shown_name_or_short_id(peer->name, peer->id),
                shown_name(*peer->group_name), advertised_count(*peer) });
    }
    return card;
}

} // namespace

std::vector<model::NearbyGroup> nearby_groups_locked(const TextMap<LanPeer>& table, Instant now,
    const PresenceConfig& windows, const model::GroupState* own_group, std::string_view own_id)
{
    std::map<std::string_view, std::vector<const LanPeer*>, std::less<>> advertisers;
    for (const auto& [id, peer] : table) {
        if (!peer.group_id || !peer.group_name) continue;
        if (!within_window(peer.last_seen, now, windows.window)) continue;
        advertisers[*peer.group_id].push_back(&peer);
    }
    std::vector<model::NearbyGroup> list;
    list.reserve(advertisers.size());
    for (auto& [group_id, peers] : advertisers) {
        if (own_group && group_id == own_group->id) {
            if (auto card = own_group_card(*own_group, own_id, table, now, windows))
                list.push_back(std::move(*card));
            continue;
        }
        list.push_back(other_group_card(group_id, std::move(peers)));
    }
    return list;
}

MemberPresence member_presence_locked(const model::GroupMember& member, const TextMap<LanPeer>& table,
    const TextMap<PauseReport>* pause_reports, Instant now, const PresenceConfig& windows,
    const RelayPresenceLookup& on_relay)
{
    MemberFacts facts { .listed = true, .record_paused = member.paused };
    facts.lan = member_lan_peer_locked(member, table);
    if (pause_reports)
        if (auto report = pause_reports->find(member.id); report != pause_reports->end())
            facts.report = &report->second;
    MemberPresence presence;
    presence.state = judge_member_state(facts, now, windows, [&] { return on_relay && on_relay(member.id); });
    if (facts.lan && facts.lan->last_contact)
        presence.last_seen_ms = age_millis(*facts.lan->last_contact, now);
    return presence;
}

GroupPresence group_presence_locked(const model::GroupState& saved, const model::DeviceIdentity& own,
    bool own_paused, const TextMap<LanPeer>& table, const TextMap<PauseReport>& pause_reports, Instant now,
    const PresenceConfig& windows, const RelayPresenceLookup& on_relay)
{
    GroupPresence result { saved, {}, {} };
    // Names other members sent are shown by the rules of names typed here.
    result.group.name = shown_name(saved.name);
    for (model::GroupMember& member : result.group.members) {
        member.name = shown_name_or_short_id(member.name, member.id);
        if (member.id == own.id) {
            member.name = own.name;
            member.platform = own.platform;
            member.online = true;
            member.paused = own_paused;
            member.lastSeenMs = 0;
            continue;
        }
        const MemberPresence presence
            = member_presence_locked(member, table, &pause_reports, now, windows, on_relay);
        result.paths.insert_or_assign(member.id, connection_path_of(presence.state.reach));
        member.online = !presence.state.offline();
        member.paused = presence.state.paused;
        member.lastSeenMs = presence.last_seen_ms;
        if (member.online) result.connected_ids.push_back(member.id);
    }
    return result;
}

std::vector<std::string> online_member_ids_locked(const model::GroupState& saved, std::string_view own_id,
    const TextMap<LanPeer>& table, Instant now, const PresenceConfig& windows,
    const RelayPresenceLookup& on_relay)
{
    std::vector<std::string> ids;
    for (const model::GroupMember& member : saved.members) {
        if (member.id == own_id
            || !member_presence_locked(member, table, nullptr, now, windows, on_relay).state.offline())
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
