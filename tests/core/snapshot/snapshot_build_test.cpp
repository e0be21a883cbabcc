// The snapshot built from a core's tables: the golden text the front end reads, presence and
// paths of members, nearby computers and groups, pending requests and capabilities.

#include "core/core_accessors.hpp"
#include "core/group_leave.hpp"
#include "core/snapshot.hpp"
#include "model/payload/payload_json.hpp"
#include "snapshot_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using model::ConnectionPath;

const std::filesystem::path fixture_directory
    = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/fixtures/frontend";

// 2025-03-04T05:06:07Z
const model::DateTime wall_now { 1'741'064'767, 0 };

model::DateTime seconds_after(const model::DateTime& at, std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    std::int64_t total = static_cast<std::int64_t>(at.nanoseconds) + nanoseconds;
    std::int64_t carry = total >= 0 ? total / 1'000'000'000 : (total - 999'999'999) / 1'000'000'000;
    return { at.seconds + seconds + carry, static_cast<std::uint32_t>(total - carry * 1'000'000'000) };
}

model::JoinRequest join_request(
    const std::string& id, const model::DeviceIdentity& from, model::DateTime expires)
{
    return { id, from, std::nullopt, std::nullopt, seconds_after(expires, -60), expires };
}

void add_request(core::AppCore& core, model::JoinRequest request)
{
    core.joins().incoming().with([&](core::TextMap<core::PendingJoinRequest>& table) {
        const std::string id = request.id;
        table.insert_or_assign(id, core::PendingJoinRequest { std::move(request), {} });
    });
}

void set_group(core::AppCore& core, std::vector<model::GroupMember> members)
{
    core.modify_persisted([&](model::PersistedState& state) {
        model::PersistedGroup group;
        group.state.id = "5d41402a-bc4b-4a76-b971-9d911017c592";
        group.state.name = "Morning Desk";
        group.state.revision = 42;
        group.state.members = std::move(members);
        state.group = std::move(group);
    });
}

const model::GroupMember& member_in(const model::AppSnapshot& snapshot, const std::string& id)
{
    const auto& members = snapshot.group->members;
    auto found = std::ranges::find(members, id, &model::GroupMember::id);
    EXPECT_NE(found, members.end()) << id;
    return *found;
}

std::string file_text_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------------------------
// A fixture core whose every table order is fixed (one entry where order is unspecified), so
// its snapshot is one exact text. The front end's type check reads the exported file.

TEST(SnapshotBuild, FixtureCoreMatchesTheGoldenText)
{
    CoreHarness harness;
    const auto own = identity_of(1, "Studio Desk", model::Platform::Linux);
    const auto laptop = identity_of(2, "Büro-Laptop");
    const auto tablet = identity_of(3, "Tablet", model::Platform::Macos);
    const auto tower = identity_of(4, "Tower");
    const auto impostor = identity_of(5, "Tablet");
    const auto stranger = identity_of(6, "alpha");
    const auto visitor = identity_of(7, "Beta", model::Platform::Linux);
    auto core = fixture_core(harness, own);
    const auto now = harness.clock.now();

    // Stale presence in the file and another name for this computer: all rewritten.
    auto own_stored = stored_member(own);
    own_stored.name = "Old Name";
    set_group(
        *core, { own_stored, stored_member(laptop), stored_member(tablet, true), stored_member(tower) });
    core->modify_persisted([](model::PersistedState& state) {
        state.settings.sharingPaused = true;
        state.needsGroupName = true;
    });

    auto laptop_peer = lan_peer_of(laptop, "192.168.1.20", 52000);
    laptop_peer.last_seen = now - 1500ms;
    laptop_peer.last_contact = now - 1500ms;
    laptop_peer.latency_ms = 3;
    laptop_peer.group_id = "5d41402a-bc4b-4a76-b971-9d911017c592";
    laptop_peer.group_name = "Morning Desk";
    laptop_peer.group_count = 4;
    laptop_peer.paused = true;
    add_peer(*core, laptop_peer);
    // Same id as the tablet, another key: the tablet is not on the LAN, only on the relay.
    auto impostor_peer = lan_peer_of(impostor, "fe80::1c2d:3e4f", 40001);
    impostor_peer.id = tablet.id;
    impostor_peer.last_seen = now - 16001ms;
    impostor_peer.last_contact = now;
    add_peer(*core, impostor_peer);
    auto tower_peer = lan_peer_of(tower, "10.0.0.7", 41000);
    tower_peer.last_seen = now - 16000ms;
    tower_peer.last_contact = now - 16001ms;
    add_peer(*core, tower_peer);
    auto stranger_peer = lan_peer_of(stranger, "10.0.0.9", 43000);
    stranger_peer.last_seen = now - 20ms;
    stranger_peer.group_id = "9b2d8c3e-1111-4a76-b971-000000000001";
    stranger_peer.group_name = "Side Room";
    add_peer(*core, stranger_peer);
    auto visitor_peer = lan_peer_of(visitor, "10.0.0.10", 43100);
    visitor_peer.last_seen = now - 2s;
    visitor_peer.group_id = "an-id-without-a-name";
    add_peer(*core, visitor_peer);

    harness.relay_presence->put(tablet.id, tablet.publicKey);
    core->presence().put_pause_report(tower.id, core::PauseReport { true, now - 15900ms });
    add_request(
        *core, join_request("3b1d2c4e-5f60-4718-9a0b-1c2d3e4f5061", visitor, seconds_after(wall_now, 30)));
    add_request(*core, join_request("expired", stranger, wall_now));
    core->leases().runtime().with_write([&](core::RuntimeState& runtime) {
        runtime.last_error = "Local discovery advertisement failed: no daemon";
        runtime.active_routes.emplace("route", model::ActiveRoute { own.id, laptop.id, "route", true });
    });
    core->relay().status.with_write([](core::RelayStatusState& status) {
        status.status = model::RelayStatus::Error;
        status.error = "relay refused the sign-in";
    });
    harness.flags->set_firewall_status(core::FirewallStatus::Blocked);
    harness.flags->set_permissions_complete(false);
    core->counters().input_events_sent = 18;
    core->counters().discovery_active = true;

    const std::string written
        = model::app_snapshot_json(core::build_numbered_snapshot(*core, wall_now).snapshot);
    const auto path = fixture_directory / "snapshot-core.json";
    if (std::getenv("VELMORA_UPDATE_FIXTURES") != nullptr) std::ofstream(path, std::ios::binary) << written;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; run with VELMORA_UPDATE_FIXTURES=1";
    EXPECT_EQ(file_text_of(path), written);

    // What the golden text must say, read back independently of the writer's order.
    const auto json = nlohmann::json::parse(written);
    const auto& runtime = json["runtime"];
    EXPECT_EQ(runtime["listeningPort"], fixture_tcp_port);
    EXPECT_EQ(runtime["peerConnectionPaths"],
        (nlohmann::json { { laptop.id, "lan" }, { tablet.id, "relay" }, { tower.id, "offline" } }));
    EXPECT_EQ(runtime["connectedPeerIds"], (nlohmann::json { laptop.id, tablet.id }));
    EXPECT_EQ(runtime["relayStatus"], "error");
    EXPECT_EQ(runtime["lastVideoFrameAtMs"], nullptr);
    EXPECT_EQ(json["capabilities"][0]["status"], "permission-needed");
    EXPECT_EQ(json["capabilities"][5]["status"], "checking");
    EXPECT_EQ(json["pendingRequests"].size(), 1u) << "the request expiring now is pruned";
    EXPECT_FALSE(json["permissionsReady"]);
    EXPECT_TRUE(json["settings"]["sharingPaused"]) << "the stored setting, as stored";
    const auto& members = json["group"]["members"];
    EXPECT_EQ(members[0],
        (nlohmann::json { { "id", own.id }, { "name", own.name }, { "platform", "linux" },
            { "publicKey", own.publicKey }, { "online", true }, { "paused", true }, { "lastSeenMs", 0 } }));
    EXPECT_EQ(members[1]["lastSeenMs"], 1500);
    EXPECT_TRUE(members[1]["paused"]) << "the LAN flag of a reachable member";
    EXPECT_EQ(members[2]["lastSeenMs"], nullptr) << "another key's contact is not the tablet's";
    EXPECT_TRUE(members[2]["paused"]) << "stored flag without report or reachable LAN peer";
    EXPECT_EQ(members[3]["lastSeenMs"], 16001);
    EXPECT_TRUE(members[3]["paused"]) << "a report 15.9 s old counts";
    std::vector<std::string> names;
    for (const auto& device : json["nearbyDevices"])
        names.push_back(device["name"]);
    EXPECT_EQ(names, (std::vector<std::string> { "alpha", "Beta", "Büro-Laptop", "Tablet", "Tower" }));
    EXPECT_EQ(json["nearbyGroups"].size(), 2u) << "the id without a name makes no group";
    core->shutdown();
}

// ---------------------------------------------------------------------------------------------

TEST(SnapshotBuild, MemberPresencePathsAgesAndPause)
{
    struct Row {
        const char* reason;
        std::optional<std::chrono::nanoseconds> contact_age; // none: no LAN entry
        bool other_key = false;
        bool on_relay = false;
        std::optional<std::chrono::nanoseconds> report_age; // a pause report saying paused
        std::optional<bool> advertised_paused;
        bool stored_paused = false;
        // Expected.
        ConnectionPath path;
        std::optional<std::uint64_t> last_seen;
        bool paused;
    };
    const Row rows[] = {
        { "contact exactly 16.000 s old is on the LAN", 16s, false, false, {}, {}, false, ConnectionPath::Lan,
            16000, false },
        { "16 s and a nanosecond is off the LAN, its age still given", 16s + 1ns, false, false, {}, {}, false,
            ConnectionPath::Offline, 16000, false },
        { "16.001 s, present on the relay", 16001ms, false, true, {}, {}, false, ConnectionPath::Relay, 16001,
            false },
        { "a LAN entry under another key is absent", 1s, true, false, {}, {}, false, ConnectionPath::Offline,
            std::nullopt, false },
        { "another key, but on the relay", 1s, true, true, {}, {}, false, ConnectionPath::Relay, std::nullopt,
            false },
        { "no LAN entry and not on the relay", std::nullopt, false, false, {}, {}, true,
            ConnectionPath::Offline, std::nullopt, true },
        { "a contact recorded after now is 0 ms old", -5s, false, false, {}, {}, false, ConnectionPath::Lan,
            0, false },
        { "a report 15.9 s old sets paused", 1s, false, false, 15900ms, false, false, ConnectionPath::Lan,
            1000, true },
        { "a report 16.0 s old no longer counts: the LAN flag does", 1s, false, false, 16s, false, true,
            ConnectionPath::Lan, 1000, false },
        // Input judges the same: a member whose announcement says paused is not given input.
        { "a stale report, off the LAN, but just announced: the announcement", 17s, false, false, 16s, true,
            false, ConnectionPath::Offline, 17000, true },
        { "a stale report, off the LAN, announced unpaused: the announcement", 17s, false, false, 16s, false,
            true, ConnectionPath::Offline, 17000, false },
    };
    for (const Row& row : rows) {
        CoreHarness harness;
        const auto own = identity_of(10, "Own", model::Platform::Linux);
        const auto other = identity_of(11, "Other");
        auto core = fixture_core(harness, own);
        set_group(*core, { stored_member(own), stored_member(other, row.stored_paused) });
        const auto now = harness.clock.now();
        if (row.contact_age) {
            auto peer = lan_peer_of(row.other_key ? identity_of(12, "Other") : other, "10.0.0.2", 4000);
            peer.id = other.id;
            peer.last_seen = now;
            peer.last_contact = now - *row.contact_age;
            peer.paused = row.advertised_paused;
            add_peer(*core, peer);
        }
        if (row.on_relay) harness.relay_presence->put(other.id, other.publicKey);
        if (row.report_age)
            core->presence().put_pause_report(other.id, core::PauseReport { true, now - *row.report_age });
        const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
        const auto& member = member_in(snapshot, other.id);
        EXPECT_EQ(snapshot.runtime.peerConnectionPaths.at(other.id), row.path) << row.reason;
        EXPECT_EQ(member.online, row.path != ConnectionPath::Offline) << row.reason;
        EXPECT_EQ(member.lastSeenMs, row.last_seen) << row.reason;
        EXPECT_EQ(member.paused, row.paused) << row.reason;
        EXPECT_EQ(snapshot.runtime.connectedPeerIds.size(), member.online ? 1u : 0u) << row.reason;
        EXPECT_FALSE(snapshot.runtime.peerConnectionPaths.contains(own.id)) << row.reason;
        core->shutdown();
    }
}

TEST(SnapshotBuild, OwnMemberShowsTheIdentityEvenWithoutPermissions)
{
    CoreHarness harness;
    const auto own = identity_of(20, "Renamed", model::Platform::Linux);
    auto core = fixture_core(harness, own);
    auto stale = stored_member(own);
    stale.name = "Before";
    stale.platform = model::Platform::Windows;
    set_group(*core, { stale });
    harness.flags->set_permissions_complete(false);
    const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
    const auto& member = member_in(snapshot, own.id);
    EXPECT_EQ(member,
        (model::GroupMember { own.id, "Renamed", model::Platform::Linux, own.publicKey, true, false, 0 }))
        << "paused is the stored setting, not forced on while permissions are incomplete";
    EXPECT_FALSE(snapshot.settings.sharingPaused);
    EXPECT_TRUE(core::effective_settings(*core).sharingPaused) << "unlike the effective settings";
    EXPECT_TRUE(snapshot.runtime.connectedPeerIds.empty());
    core->shutdown();
}

TEST(SnapshotBuild, NearbyNamesSortByFullLowerCaseAndEqualOnesById)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(30, "Own", model::Platform::Linux));
    const char* names[] = { "Beta", "zed", "alpha", "Émile", "Zed", "eve", "İlkay", "ilkay", "ΣΟΦΙΑ" };
    std::uint64_t seed = 31;
    std::vector<std::pair<std::string, std::string>> zeds; // id, name
    for (const char* name : names) {
        auto identity = identity_of(seed++, name);
        if (std::string_view(name) == "zed" || std::string_view(name) == "Zed")
            zeds.emplace_back(identity.id, name);
        auto peer = lan_peer_of(identity, "10.0.0.3", 4000);
        peer.last_seen = harness.clock.now();
        add_peer(*core, peer);
    }
    // Equal lower-case names go by id, whatever order the table holds them in.
    std::ranges::sort(zeds);
    const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
    std::vector<std::string> sorted;
    for (const auto& device : snapshot.nearbyDevices)
        sorted.push_back(device.name);
    // "ilkay" < "i̇lkay" (U+0307 follows the i) < "zed" < "émile" (0xC3 ...) < "σοφια" (0xCF ...).
    const std::vector<std::string> expected { "alpha", "Beta", "eve", "ilkay", "İlkay", zeds[0].second,
        zeds[1].second, "Émile", "ΣΟΦΙΑ" };
    EXPECT_EQ(sorted, expected);
    core->shutdown();
}

// This computer never lists itself, under its current id or an earlier one (its own beacons may
// linger in the table after a key rotation), and a computer that rotated its key shows once,
// under the key seen last.
TEST(SnapshotBuild, NearbyListsNeitherThisComputerNorARotatedKeyTwice)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(40, "Own", model::Platform::Linux));
    const auto earlier_own = core::device_identity(*core);
    ASSERT_TRUE(core::rotate_device_key(*core));
    const auto current_own = core::device_identity(*core);
    ASSERT_NE(earlier_own.id, current_own.id);

    auto own_old = lan_peer_of(earlier_own, "10.0.0.9", 4000);
    own_old.last_seen = harness.clock.now();
    add_peer(*core, own_old);
    auto own_now = lan_peer_of(current_own, "10.0.0.9", 4000);
    own_now.last_seen = harness.clock.now();
    add_peer(*core, own_now);

    auto alpha_old = lan_peer_of(identity_of(41, "Alpha"), "10.0.0.5", 4000);
    alpha_old.last_seen = harness.clock.now();
    add_peer(*core, alpha_old);
    harness.clock.advance(1s);
    auto alpha_new = lan_peer_of(identity_of(42, "Alpha"), "10.0.0.5", 4000);
    alpha_new.last_seen = harness.clock.now();
    add_peer(*core, alpha_new);
    // Another computer of the same name elsewhere is another computer.
    auto other_alpha = lan_peer_of(identity_of(43, "Alpha"), "10.0.0.6", 4000);
    other_alpha.last_seen = harness.clock.now();
    add_peer(*core, other_alpha);

    const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
    std::vector<std::string> ids;
    for (const auto& device : snapshot.nearbyDevices)
        ids.push_back(device.id);
    std::vector<std::string> expected { alpha_new.id, other_alpha.id };
    std::ranges::sort(expected);
    EXPECT_EQ(ids, expected);
    core->shutdown();
}

TEST(SnapshotBuild, NearbyGroupsCountFreshPeersWithIdAndName)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(40, "Own", model::Platform::Linux));
    const auto now = harness.clock.now();
    struct Peer {
        const char* name;
        const char* group_id;
        const char* group_name;
        std::uint64_t count;
        std::chrono::nanoseconds age;
    };
    const Peer peers[] = {
        { "first", "group-b", "Bee", 0, 1s },
        { "second", "group-b", "Bee", 3, 16s },
        { "stale", "group-b", "Bee", 9, 16s + 1ns },
        { "no name", "group-a", nullptr, 5, 1s },
        { "other", "group-a2", "Ay", 2, 0s },
    };
    std::uint64_t seed = 41;
    for (const Peer& p : peers) {
        auto peer = lan_peer_of(identity_of(seed++, p.name), "10.0.0.4", 4000);
        peer.last_seen = now - p.age;
        peer.group_id = p.group_id;
        if (p.group_name) peer.group_name = p.group_name;
        peer.group_count = p.count;
        add_peer(*core, peer);
    }
    const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
    ASSERT_EQ(snapshot.nearbyGroups.size(), 2u);
    EXPECT_EQ(snapshot.nearbyGroups[0].id, "group-a2") << "group-id byte order";
    EXPECT_EQ(snapshot.nearbyGroups[0].totalMembers, 2u);
    const auto& bee = snapshot.nearbyGroups[1];
    EXPECT_EQ(bee.onlineMembers, 2u) << "the stale peer does not count";
    EXPECT_EQ(bee.totalMembers, 3u) << "a count of 0 starts at 1, the larger count wins";
    auto member_names = bee.memberNames;
    std::ranges::sort(member_names);
    EXPECT_EQ(member_names, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(bee.memberNames.front(), bee.representativeId == identity_of(41, "").id ? "first" : "second")
        << "the representative is the first peer met";
    EXPECT_EQ(snapshot.nearbyDevices.size(), 5u) << "every entry is listed, fresh or not";
    auto no_name
        = std::ranges::find(snapshot.nearbyDevices, std::string("no name"), &model::NearbyDevice::name);
    ASSERT_NE(no_name, snapshot.nearbyDevices.end());
    EXPECT_EQ(no_name->groupId, "group-a");
    EXPECT_EQ(no_name->groupName, std::nullopt);
    core->shutdown();
}

// Six computers copy a group's id, name and a member's name. On a member, the card of its own
// group counts only members matched by id and key; seen from outside, the copies disagree with
// the group's own advertisements, so the card lists every claim instead of choosing one.
TEST(SnapshotBuild, LookAlikeComputersCannotCountAsAGroupsMembers)
{
    constexpr int look_alikes = 6;
    const std::string group_id = "5d41402a-bc4b-4a76-b971-9d911017c592";
    const auto member = identity_of(61, "Laptop");
    const auto second = identity_of(62, "Tower");
    struct Row {
        const char* name;
        bool in_the_group; // the viewer is the group's other member
        bool member_seen;
        bool member_under_another_key;
        const char* copied_group_name;
        std::uint64_t copied_count;
        // What the group's card shows; no card when online is 0.
        std::uint64_t online;
        std::uint64_t total;
        std::size_t claims;
    };
    const Row rows[] = {
        { "a member's own group", true, true, false, "Morning Desk", 2, 1, 2, 0 },
        { "a member's own group, copies claiming many", true, true, false, "Morning Desk", 64, 1, 2, 0 },
        { "a member's own group, the member unseen", true, false, false, "Morning Desk", 2, 0, 0, 0 },
        { "a member's own group, the member's id under another key", true, true, true, "Morning Desk", 2, 0,
            0, 0 },
        { "outside, the copies claiming many", false, true, false, "Morning Desk", 64, 8, 64, 8 },
        { "outside, the copies claiming as few", false, true, false, "Morning Desk", 2, 8, 2, 8 },
        { "outside, the copies under another name", false, true, false, "Morning Desk 2", 8, 8, 8, 8 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreHarness harness;
        const auto own = identity_of(60, "Own", model::Platform::Linux);
        auto core = fixture_core(harness, own);
        const auto now = harness.clock.now();
        if (row.in_the_group) set_group(*core, { stored_member(own), stored_member(member) });
        // The group's own computers have advertised it for a minute and for half of one, the
        // copies for a second.
        for (const auto& real : { member, second }) {
            if (real.id == member.id && !row.member_seen) continue;
            if (row.in_the_group && real.id == second.id) continue;
            auto peer = lan_peer_of(real, "10.0.0.4", 4000);
            if (row.member_under_another_key && real.id == member.id)
                peer.public_key = identity_of(69, "").publicKey;
            peer.last_seen = now;
            peer.group_id = group_id;
            peer.group_name = "Morning Desk";
            peer.group_count = 2;
            peer.group_since = real.id == member.id ? now - 60s : now - 30s;
            add_peer(*core, peer);
        }
        for (int copy = 0; copy < look_alikes; ++copy) {
            auto peer = lan_peer_of(identity_of(70 + copy, member.name), "10.0.0.9", 4000 + copy);
            peer.last_seen = now;
            peer.group_id = group_id;
            peer.group_name = row.copied_group_name;
            peer.group_count = row.copied_count;
            peer.group_since = now - 1s;
            add_peer(*core, peer);
        }
        const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
        auto card = std::ranges::find(snapshot.nearbyGroups, group_id, &model::NearbyGroup::id);
        if (row.online == 0) {
            EXPECT_EQ(card, snapshot.nearbyGroups.end()) << "no member is seen: no card";
            core->shutdown();
            continue;
        }
        ASSERT_NE(card, snapshot.nearbyGroups.end());
        EXPECT_EQ(card->onlineMembers, row.online);
        EXPECT_EQ(card->totalMembers, row.total);
        EXPECT_LE(card->onlineMembers, row.in_the_group ? card->totalMembers : 8u);
        EXPECT_EQ(card->representativeId, member.id) << "the longest-standing advertiser, a real member";
        EXPECT_EQ(card->name, "Morning Desk");
        ASSERT_EQ(card->conflictingClaims.size(), row.claims);
        if (row.claims != 0) {
            EXPECT_EQ(card->conflictingClaims[0].computerId, member.id) << "longest-standing first";
            EXPECT_EQ(card->conflictingClaims[1].computerId, second.id);
            EXPECT_EQ(card->conflictingClaims[2].computerName, member.name) << "a copy, shown by its name";
            EXPECT_EQ(card->conflictingClaims[2].groupName, row.copied_group_name);
        }
        core->shutdown();
    }
}

// An honest group seen from outside: the advertisements agree (a count of 0 states none), the
// computer advertising longest stands for it and no claim is listed.
TEST(SnapshotBuild, AgreeingAdvertisementsMakeOneCardForTheLongestStanding)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(80, "Own", model::Platform::Linux));
    const auto now = harness.clock.now();
    struct Peer {
        std::uint64_t seed;
        std::uint64_t count;
        std::chrono::seconds advertised_for;
    };
    for (const Peer& p : { Peer { 81, 3, 5s }, Peer { 82, 0, 50s }, Peer { 83, 3, 20s } }) {
        auto peer = lan_peer_of(identity_of(p.seed, "computer " + std::to_string(p.seed)), "10.0.0.4", 4000);
        peer.last_seen = now;
        peer.group_id = "group-c";
        peer.group_name = "Sea";
        peer.group_count = p.count;
        peer.group_since = now - p.advertised_for;
        add_peer(*core, peer);
    }
    const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
    ASSERT_EQ(snapshot.nearbyGroups.size(), 1u);
    const auto& sea = snapshot.nearbyGroups[0];
    EXPECT_EQ(sea.representativeId, identity_of(82, "").id);
    EXPECT_EQ(sea.onlineMembers, 3u);
    EXPECT_EQ(sea.totalMembers, 3u);
    EXPECT_EQ(sea.memberNames, (std::vector<std::string> { "computer 82", "computer 83", "computer 81" }));
    EXPECT_TRUE(sea.conflictingClaims.empty());
    core->shutdown();
}

std::string repeated(std::string_view text, std::size_t times)
{
    std::string made;
    for (std::size_t i = 0; i < times; ++i)
        made += text;
    return made;
}

// Names other computers send are shown by the rules of names typed here.
TEST(SnapshotBuild, NamesFromOtherComputersAreShownCleanedAndCut)
{
    const std::string long_name(10'000, 'x');
    struct Row {
        const char* reason;
        std::string sent;
        std::string shown; // "<short id>" stands for the sender's first eight id characters
    };
    const Row rows[] = {
        { "ten thousand characters", long_name, std::string(48, 'x') },
        { "49 three-byte characters", repeated("€", 49), repeated("€", 48) },
        { "a line break and a tab", "Ana's\nlaptop\t", "Ana's laptop" },
        { "blanks around", "  \u3000Büro ", "Büro" },
        { "cut, then trimmed", std::string(47, 'y') + "  z", std::string(47, 'y') },
        { "blank", "   ", "<short id>" },
        { "control characters only", "\x01\x7f\xc2\x85", "<short id>" },
        { "ill-formed bytes",
            "a\xff\xfe"
            "b",
            "a\uFFFD\uFFFDb" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        CoreHarness harness;
        const auto own = identity_of(90, "Own", model::Platform::Linux);
        auto core = fixture_core(harness, own);
        auto sender = identity_of(91, row.sent);
        set_group(*core, { stored_member(own), stored_member(sender) });
        core->modify_persisted([&](model::PersistedState& state) { state.group->state.name = row.sent; });
        auto peer = lan_peer_of(identity_of(92, row.sent), "10.0.0.5", 4000);
        peer.group_id = "group-d";
        peer.group_name = row.sent;
        peer.last_seen = harness.clock.now();
        add_peer(*core, peer);
        const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
        const auto expect
            = [&](const std::string& id) { return row.shown == "<short id>" ? id.substr(0, 8) : row.shown; };
        ASSERT_TRUE(snapshot.group);
        EXPECT_EQ(snapshot.group->members[1].name, expect(sender.id)) << "a member";
        EXPECT_EQ(snapshot.group->name, row.shown == "<short id>" ? "" : row.shown) << "the group";
        ASSERT_EQ(snapshot.nearbyDevices.size(), 1u);
        EXPECT_EQ(snapshot.nearbyDevices[0].name, expect(peer.id)) << "a computer nearby";
        ASSERT_EQ(snapshot.nearbyGroups.size(), 1u);
        EXPECT_EQ(snapshot.nearbyGroups[0].memberNames, std::vector<std::string> { expect(peer.id) });
        core->shutdown();
    }
}

TEST(SnapshotBuild, ExpiredRequestsAreRemovedFromTheTable)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(50, "Own", model::Platform::Linux));
    const auto requester = identity_of(51, "Requester");
    struct Row {
        const char* id;
        model::DateTime expires;
        bool kept;
    };
    const Row rows[] = {
        { "expires at this very nanosecond", wall_now, false },
        { "expired a nanosecond ago", seconds_after(wall_now, 0, -1), false },
        { "expires in a nanosecond", seconds_after(wall_now, 0, 1), true },
        { "expires in a minute", seconds_after(wall_now, 60), true },
    };
    for (const Row& row : rows)
        add_request(*core, join_request(row.id, requester, row.expires));
    const auto numbered = core::build_numbered_snapshot(*core, wall_now);
    const auto& snapshot = numbered.snapshot;
    for (const Row& row : rows) {
        const bool listed
            = std::ranges::find(snapshot.pendingRequests, std::string(row.id), &model::JoinRequest::id)
            != snapshot.pendingRequests.end();
        const bool in_table = core->joins().incoming().with(
            [&](const core::TextMap<core::PendingJoinRequest>& table) { return table.contains(row.id); });
        EXPECT_EQ(listed, row.kept) << row.id;
        EXPECT_EQ(in_table, row.kept) << row.id << ": the removal is real";
        EXPECT_EQ(std::ranges::count(numbered.expired_requests, std::string(row.id)), row.kept ? 0 : 1)
            << row.id << ": handed back to be announced";
    }
    core->shutdown();
}

// The network item names the firewall of the computer's own system.
TEST(SnapshotBuild, NetworkCapabilityNamesThisSystemsFirewall)
{
    struct Row {
        model::Platform platform;
        const char* named;
        const char* not_named;
    };
    const Row rows[] = {
        { model::Platform::Linux, "Linux firewall", "Windows" },
        { model::Platform::Windows, "Windows Firewall", "Linux" },
    };
    for (const Row& row : rows) {
        CoreHarness harness;
        auto core = fixture_core(harness, identity_of(61, "Own", row.platform));
        const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
        ASSERT_FALSE(snapshot.capabilities.empty());
        const std::string& detail = snapshot.capabilities[0].detail;
        EXPECT_NE(detail.find(row.named), std::string::npos) << detail;
        EXPECT_EQ(detail.find(row.not_named), std::string::npos) << detail;
        core->shutdown();
    }
}

TEST(SnapshotBuild, CapabilitiesFollowTheFirewallAndFramesTheirTime)
{
    CoreHarness harness;
    auto core = fixture_core(harness, identity_of(60, "Own", model::Platform::Linux));
    const std::pair<core::FirewallStatus, model::CapabilityStatus> rows[] = {
        { core::FirewallStatus::NotChecked, model::CapabilityStatus::Checking },
        { core::FirewallStatus::Allowed, model::CapabilityStatus::Ready },
        { core::FirewallStatus::Blocked, model::CapabilityStatus::PermissionNeeded },
        { core::FirewallStatus::Unknown, model::CapabilityStatus::Unavailable },
    };
    for (const auto& [firewall, status] : rows) {
        harness.flags->set_firewall_status(firewall);
        const auto snapshot = core::build_numbered_snapshot(*core, wall_now).snapshot;
        ASSERT_EQ(snapshot.capabilities.size(), 6u);
        EXPECT_EQ(snapshot.capabilities[0].status, status);
        for (std::size_t i = 1; i < 5; ++i)
            EXPECT_EQ(snapshot.capabilities[i].status, model::CapabilityStatus::Ready);
        EXPECT_EQ(snapshot.capabilities[5].status, model::CapabilityStatus::Checking);
    }
    const auto before = core::build_numbered_snapshot(*core, wall_now).snapshot;
    EXPECT_EQ(before.runtime.lastVideoFrameAtMs, std::nullopt) << "null until the first frame";
    EXPECT_EQ(before.group, std::nullopt);
    EXPECT_TRUE(before.runtime.peerConnectionPaths.empty());
    core->counters().last_video_frame_at_ms = 1'741'064'767'250;
    EXPECT_EQ(core::build_numbered_snapshot(*core, wall_now).snapshot.runtime.lastVideoFrameAtMs,
        1'741'064'767'250u);
    core->shutdown();
}

} // namespace
} // namespace velmora::testing
