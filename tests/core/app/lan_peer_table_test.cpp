// The LAN peer table and the LAN back-off on a fake clock: the merge of sightings, contact
// windows, the refresh interval, the prune age, the back-off series and the table's bound.

#include "base/random.hpp"
#include "core/lan_peer_rules.hpp"
#include "core/lan_peer_table.hpp"
#include "model/device_key.hpp"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using core::LanAddress;
using core::LanPeer;
using core::SightingOutcome;
namespace ip = boost::asio::ip;

const core::Instant t0 = core::Instant(std::chrono::hours(24 * 365));
const core::LanTableLimits limits {};

core::TextMap<LanPeer> empty_table()
{
    return core::TextMap<LanPeer>(0, core::SeededTextHash { 7 });
}

LanAddress at(const char* ip_text, std::uint16_t tcp = 4000, std::uint16_t udp = 4001)
{
    return { ip::make_address(ip_text), tcp, udp };
}

LanPeer peer_of(std::uint64_t seed, const char* name = "peer")
{
    SeededRandom random(seed);
    auto pair = model::generate_device_keypair(random);
    EXPECT_TRUE(pair);
    LanPeer peer;
    peer.id = model::device_id_from_public_key(pair->public_key);
    peer.public_key = model::public_key_text(pair->public_key);
    peer.name = name;
    peer.platform = model::Platform::Linux;
    peer.address = at("10.0.0.2");
    peer.group_id = "advertised";
    peer.group_name = "Advertised";
    peer.group_count = 3;
    peer.paused = false;
    return peer;
}

model::GroupMember member_record(const LanPeer& peer)
{
    model::GroupMember member;
    member.id = peer.id;
    member.name = "name in group";
    member.platform = model::Platform::Windows;
    member.publicKey = peer.public_key;
    return member;
}

core::SightingContext trusting(const LanPeer& peer)
{
    return { "own", member_record(peer), { peer.id } };
}

TEST(LanSightingMerge, DropsWhatItCannotTrust)
{
    const LanPeer good = peer_of(1);
    struct Row {
        const char* name;
        LanPeer sighting;
        core::SightingContext context;
    };
    LanPeer own = good;
    LanPeer wrong_id = good;
    wrong_id.id = peer_of(2).id;
    LanPeer low_order = good;
    std::array<std::uint8_t, 32> zero {};
    low_order.public_key = model::public_key_text(zero);
    low_order.id = model::device_id_from_public_key(zero);
    LanPeer short_key = good;
    short_key.public_key = "AAAA";
    LanPeer other_key = peer_of(3);
    other_key.id = good.id;
    other_key.public_key = peer_of(3).public_key;
    const Row rows[] = {
        { "own id", own, { good.id, std::nullopt, {} } },
        { "id not derived from the key", wrong_id, {} },
        { "low-order key", low_order, {} },
        { "key not 32 bytes", short_key, {} },
        { "member under another key", other_key, trusting(good) },
    };
    for (const Row& row : rows) {
        auto table = empty_table();
        EXPECT_EQ(
            core::merge_sighting(table, row.sighting, row.context, t0, limits), SightingOutcome::Dropped)
            << row.name;
        EXPECT_TRUE(table.empty()) << row.name;
    }
}

TEST(LanSightingMerge, NonMemberIsReplacedKeepingLatencyAndContactOnlyAtTheSameAddress)
{
    struct Row {
        const char* name;
        LanAddress seen_at;
        bool keeps_contact;
    };
    const Row rows[] = {
        { "same address and ports", at("10.0.0.2"), true },
        { "other address", at("10.0.0.9"), false },
        { "other tcp port", at("10.0.0.2", 4002), false },
        { "other udp port", at("10.0.0.2", 4000, 4009), false },
        { "same bytes as IPv6", at("::ffff:10.0.0.2"), false },
    };
    for (const Row& row : rows) {
        auto table = empty_table();
        LanPeer entry = peer_of(1);
        entry.latency_ms = 7;
        entry.last_contact = t0;
        entry.last_seen = t0;
        table.emplace(entry.id, entry);
        LanPeer sighting = peer_of(1, "renamed");
        sighting.address = row.seen_at;
        sighting.group_id.reset();
        sighting.paused = true;
        EXPECT_EQ(core::merge_sighting(table, sighting, {}, t0 + 1s, limits), SightingOutcome::Kept)
            << row.name;
        const LanPeer& now = table.at(entry.id);
        EXPECT_EQ(now.name, "renamed") << row.name;
        EXPECT_EQ(now.address, row.seen_at) << row.name;
        EXPECT_FALSE(now.group_id) << row.name;
        EXPECT_EQ(now.paused, true) << row.name;
        EXPECT_EQ(now.latency_ms, 7u) << row.name;
        EXPECT_EQ(now.last_seen, t0 + 1s) << row.name;
        EXPECT_EQ(now.last_contact.has_value(), row.keeps_contact) << row.name;
    }
}

// How long a computer has advertised its group survives its re-sightings and renames, and
// starts anew with another group id; requesters are held to the same.
TEST(LanSightingMerge, AGroupAdvertisedSinceItsFirstSightingUntilItsIdChanges)
{
    struct Row {
        const char* name;
        std::optional<std::string> next_group_id;
        std::optional<core::Instant> since;
    };
    const Row rows[] = {
        { "same group, renamed", "advertised", t0 },
        { "another group", "elsewhere", t0 + 5s },
        { "no group", std::nullopt, std::nullopt },
    };
    for (const bool as_requester : { false, true }) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(as_requester ? "requester" : "sighting");
            auto table = empty_table();
            ASSERT_EQ(core::merge_sighting(table, peer_of(1), {}, t0, limits), SightingOutcome::NewlyVisible);
            EXPECT_EQ(table.at(peer_of(1).id).group_since, t0);
            LanPeer next = peer_of(1);
            next.group_id = row.next_group_id;
            next.group_name = "Renamed";
            if (as_requester)
                core::merge_join_requester(table, next, {}, t0 + 5s, limits);
            else
                core::merge_sighting(table, next, {}, t0 + 5s, limits);
            EXPECT_EQ(table.at(next.id).group_since, row.since);
        }
    }
}

TEST(LanSightingMerge, NonMemberIsNewlyVisibleWhenAbsentOrUnseenPastTheWindow)
{
    struct Row {
        const char* name;
        std::optional<std::chrono::milliseconds> seen_before;
        SightingOutcome expected;
    };
    const Row rows[] = {
        { "no entry", std::nullopt, SightingOutcome::NewlyVisible },
        { "seen 16.000 s ago", 16000ms, SightingOutcome::Kept },
        { "seen 16.001 s ago", 16001ms, SightingOutcome::NewlyVisible },
    };
    for (const Row& row : rows) {
        auto table = empty_table();
        LanPeer peer = peer_of(1);
        if (row.seen_before) {
            LanPeer old = peer;
            old.last_seen = t0 - *row.seen_before;
            table.emplace(old.id, old);
        }
        EXPECT_EQ(core::merge_sighting(table, peer, {}, t0, limits), row.expected) << row.name;
    }
}

TEST(LanSightingMerge, TrustedMemberKeepsItsEntryAndGetsTheOtherAddressAsAlternate)
{
    LanPeer entry = peer_of(1);
    entry.latency_ms = 4;
    entry.last_contact = t0;
    auto table = empty_table();
    table.emplace(entry.id, entry);

    LanPeer elsewhere = peer_of(1, "advertised name");
    elsewhere.address = at("192.168.1.5");
    elsewhere.paused = true;
    elsewhere.group_id = "other";
    EXPECT_EQ(
        core::merge_sighting(table, elsewhere, trusting(entry), t0 + 3s, limits), SightingOutcome::Kept);
    const LanPeer& after = table.at(entry.id);
    EXPECT_EQ(after.address, entry.address);
    EXPECT_EQ(after.alternate_address, elsewhere.address);
    EXPECT_EQ(after.paused, true);
    EXPECT_EQ(after.last_seen, t0 + 3s);
    EXPECT_EQ(after.name, entry.name);
    EXPECT_EQ(after.group_id, entry.group_id);
    EXPECT_EQ(after.latency_ms, 4u);
    EXPECT_EQ(after.last_contact, t0);

    EXPECT_EQ(
        core::merge_sighting(table, peer_of(1), trusting(entry), t0 + 4s, limits), SightingOutcome::Kept);
    EXPECT_FALSE(table.at(entry.id).alternate_address);
}

TEST(LanSightingMerge, TrustedMemberWithoutEntryTakesTheGroupsNameAndNoGroupFields)
{
    LanPeer sighting = peer_of(1, "advertised");
    sighting.latency_ms = 3; // a sighting proves nothing
    sighting.last_contact = t0;
    auto table = empty_table();
    EXPECT_EQ(core::merge_sighting(table, sighting, trusting(sighting), t0, limits), SightingOutcome::Kept);
    const LanPeer& entry = table.at(sighting.id);
    EXPECT_EQ(entry.name, "name in group");
    EXPECT_EQ(entry.platform, model::Platform::Windows);
    EXPECT_FALSE(entry.group_id);
    EXPECT_FALSE(entry.group_name);
    EXPECT_EQ(entry.group_count, 0u);
    EXPECT_FALSE(entry.last_contact);
    EXPECT_FALSE(entry.latency_ms);
}

TEST(LanContactWindows, BoundariesOnTheFakeClock)
{
    struct Row {
        const char* name;
        std::chrono::nanoseconds age;
        bool reachable;
        bool channel_due; // link traffic from the same address refreshes the contact
        bool pruned; // measured against last_seen
    };
    const Row rows[] = {
        { "1.999 s", 1999ms, true, false, false },
        { "2.000 s", 2000ms, true, true, false },
        { "16.000 s", 16000ms, true, true, false },
        { "16.000000001 s", 16s + 1ns, false, true, false },
        { "16.001 s", 16001ms, false, true, false },
        { "17 s", 17s, false, true, false },
        { "89 s", 89s, false, true, false },
        { "90 s", 90s, false, true, true },
        { "in the future", -5s, true, false, false },
    };
    for (const Row& row : rows) {
        auto table = empty_table();
        LanPeer peer = peer_of(1);
        peer.last_contact = t0;
        peer.last_seen = t0;
        table.emplace(peer.id, peer);
        const core::Instant now = t0 + row.age;
        EXPECT_EQ(core::is_reachable_in(table, peer.id, now, limits), row.reachable) << row.name;
        EXPECT_EQ(core::channel_refresh_due(table, peer.id, peer.address.ip, now, limits), row.channel_due)
            << row.name;
        EXPECT_EQ(core::prune_stale_lan_peers(table, now, limits), row.pruned ? 1u : 0u) << row.name;
    }
}

TEST(LanContactWindows, SightingAloneNeverMakesReachable)
{
    auto table = empty_table();
    LanPeer peer = peer_of(1);
    ASSERT_NE(core::merge_sighting(table, peer, {}, t0, limits), SightingOutcome::Dropped);
    EXPECT_FALSE(core::is_reachable_in(table, peer.id, t0, limits));
}

TEST(LanChannelContact, SameAddressRefreshesOtherAddressOnlyRecordsTheAlternate)
{
    auto table = empty_table();
    LanPeer peer = peer_of(1);
    peer.last_contact = t0;
    peer.last_seen = t0;
    table.emplace(peer.id, peer);
    EXPECT_FALSE(core::channel_refresh_due(table, "unknown", peer.address.ip, t0 + 10s, limits));
    EXPECT_TRUE(core::channel_refresh_due(table, peer.id, ip::make_address("10.0.0.7"), t0 + 1s, limits));

    EXPECT_EQ(core::merge_channel_contact(table, peer.id, ip::make_address("10.0.0.7"), t0 + 1s, limits),
        core::ChannelOutcome::AlternateRecorded);
    EXPECT_EQ(table.at(peer.id).alternate_address, at("10.0.0.7"));
    EXPECT_EQ(table.at(peer.id).last_contact, t0);

    EXPECT_EQ(core::merge_channel_contact(table, peer.id, peer.address.ip, t0 + 3s, limits),
        core::ChannelOutcome::ContactRefreshed);
    EXPECT_EQ(core::merge_channel_contact(table, peer.id, peer.address.ip, t0 + 20s, limits),
        core::ChannelOutcome::ContactRenewed);
    EXPECT_EQ(table.at(peer.id).last_contact, t0 + 20s);
}

TEST(LanProbeAnswer, MovesThePrimaryAddressAndClearsAMatchingAlternate)
{
    auto table = empty_table();
    LanPeer peer = peer_of(1);
    peer.alternate_address = at("10.0.0.7");
    table.emplace(peer.id, peer);
    EXPECT_FALSE(core::move_primary_address(table, "unknown", at("10.0.0.7"), 5, t0, limits));
    EXPECT_EQ(core::move_primary_address(table, peer.id, at("10.0.0.7"), 5, t0, limits), false);
    const LanPeer& after = table.at(peer.id);
    EXPECT_EQ(after.address, at("10.0.0.7"));
    EXPECT_FALSE(after.alternate_address);
    EXPECT_EQ(after.latency_ms, 5u);
    EXPECT_EQ(core::move_primary_address(table, peer.id, at("10.0.0.7"), 6, t0 + 16s, limits), true);
}

// The table as presence meets it: an answer renews or regains the contact, a missed answer
// changes nothing and says whether the contact still counts.
TEST(LanProbeAnswer, TheTableRecordsContactAndTellsWhetherALostOneStillCounts)
{
    SeededRandom random(3);
    ManualClock clock(t0);
    core::LanPeerTable table(random, clock, limits);
    LanPeer peer = peer_of(1);
    table.put(peer);
    EXPECT_EQ(table.record_contact("unknown", at("10.0.0.7"), 5), core::Contact::Unknown);
    EXPECT_EQ(table.record_lost_contact(peer.id), core::LostContact::AfterLapse);

    EXPECT_EQ(table.record_contact(peer.id, at("10.0.0.7"), 5), core::Contact::Regained);
    EXPECT_EQ(table.find(peer.id)->address, at("10.0.0.7"));
    EXPECT_EQ(table.find(peer.id)->latency_ms, 5u);
    clock.advance(10s);
    EXPECT_EQ(table.record_contact(peer.id, at("10.0.0.7"), 6), core::Contact::Renewed);

    clock.advance(16s);
    EXPECT_EQ(table.record_lost_contact(peer.id), core::LostContact::WhileReachable);
    EXPECT_TRUE(table.is_reachable(peer.id)) << "a missed answer changes nothing";
    clock.advance(1ms);
    EXPECT_EQ(table.record_lost_contact(peer.id), core::LostContact::AfterLapse);
    EXPECT_EQ(table.record_contact(peer.id, at("10.0.0.2"), 7), core::Contact::Regained);
}

TEST(LanJoinRequester, ReplacesWithContactNowKeepingLatency)
{
    auto table = empty_table();
    LanPeer old = peer_of(1);
    old.latency_ms = 9;
    old.last_contact = t0;
    old.alternate_address = at("10.0.0.7");
    table.emplace(old.id, old);
    LanPeer record = peer_of(1, "requester");
    record.address = at("10.0.0.3");
    EXPECT_TRUE(core::merge_join_requester(table, record, {}, t0 + 16s, limits));
    const LanPeer& after = table.at(old.id);
    EXPECT_EQ(after.name, "requester");
    EXPECT_EQ(after.latency_ms, 9u);
    EXPECT_EQ(after.last_contact, t0 + 16s);
    EXPECT_FALSE(after.alternate_address);
    EXPECT_FALSE(core::merge_join_requester(table, record, {}, t0 + 32s + 1ms, limits));
}

TEST(LanBackoff, SeriesSaturatesAndContinuesAfterExpiry)
{
    const core::BackoffSeries series {};
    auto table = core::TextMap<core::LanUpgradeBackoff>(0, core::SeededTextHash { 1 });
    const std::chrono::seconds expected[] = { 15s, 30s, 60s, 120s, 240s, 300s, 300s };
    core::Instant now = t0;
    for (auto length : expected) {
        core::record_backoff_failure(table, "a", now, series);
        EXPECT_EQ(table.at("a").retry_not_before - now, length);
        EXPECT_TRUE(core::backoff_active(table, "a", now + length - 1ns));
        EXPECT_FALSE(core::backoff_active(table, "a", now + length)); // strictly before
        now += length + 1h; // expired entries keep their count
    }
    EXPECT_FALSE(core::backoff_active(table, "none", now));

    table.erase("a"); // a proven contact removes the entry
    core::record_backoff_failure(table, "a", now, series);
    EXPECT_EQ(table.at("a").retry_not_before - now, 15s);

    table.at("a").failures = std::numeric_limits<std::uint32_t>::max();
    core::record_backoff_failure(table, "a", now, series);
    EXPECT_EQ(table.at("a").failures, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(table.at("a").retry_not_before - now, 300s);
}

TEST(LanTableBound, FloodOfForgedIdentitiesStaysAtTheCapAndKeepsMembersAndContacts)
{
    core::LanTableLimits bounded = limits;
    bounded.non_member_cap = 1024;
    auto table = empty_table();
    const LanPeer member = peer_of(1);
    const LanPeer untrusted_member = peer_of(2); // listed, key removed: never evicted either
    LanPeer in_contact = peer_of(3);
    core::SightingContext strangers { "own", std::nullopt, { member.id, untrusted_member.id } };
    ASSERT_NE(core::merge_sighting(table, member, trusting(member), t0, bounded), SightingOutcome::Dropped);
    ASSERT_NE(
        core::merge_sighting(table, untrusted_member, strangers, t0, bounded), SightingOutcome::Dropped);
    ASSERT_NE(core::merge_sighting(table, in_contact, strangers, t0, bounded), SightingOutcome::Dropped);
    table.at(in_contact.id).last_contact = t0;

    // Identities are valid keys with their derived ids: the cheapest flood that passes every check.
    SeededRandom random(99);
    for (int i = 0; i < 100000; ++i) {
        auto pair = model::generate_device_keypair(random);
        ASSERT_TRUE(pair);
        LanPeer forged = member;
        forged.id = model::device_id_from_public_key(pair->public_key);
        forged.public_key = model::public_key_text(pair->public_key);
        const auto now = t0 + std::chrono::microseconds(i);
        ASSERT_NE(core::merge_sighting(table, std::move(forged), strangers, now, bounded),
            SightingOutcome::Dropped);
        ASSERT_LE(table.size(), bounded.non_member_cap + 2);
    }
    EXPECT_EQ(table.size(), bounded.non_member_cap + 2);
    EXPECT_TRUE(table.contains(member.id));
    EXPECT_TRUE(table.contains(untrusted_member.id));
    EXPECT_TRUE(table.contains(in_contact.id));
}

TEST(LanTableBound, FullOfContactsRefusesANewcomer)
{
    core::LanTableLimits bounded = limits;
    bounded.non_member_cap = 2;
    auto table = empty_table();
    for (std::uint64_t seed : { 1, 2 }) {
        LanPeer peer = peer_of(seed);
        ASSERT_NE(core::merge_sighting(table, peer, {}, t0, bounded), SightingOutcome::Dropped);
        table.at(peer.id).last_contact = t0;
    }
    EXPECT_EQ(core::merge_sighting(table, peer_of(3), {}, t0 + 1s, bounded), SightingOutcome::Dropped);
    EXPECT_EQ(table.size(), 2u);
    // Known entries are still refreshed at the cap.
    EXPECT_EQ(core::merge_sighting(table, peer_of(1), {}, t0 + 1s, bounded), SightingOutcome::Kept);
}

// Join requesters and sightings share the bound: each writer's newcomers take the room of the
// oldest non-member out of contact, and none takes a member's.
TEST(LanTableBound, JoinRequestersAndSightingsShareTheCap)
{
    core::LanTableLimits bounded = limits;
    bounded.non_member_cap = 8;
    auto table = empty_table();
    const LanPeer member = peer_of(1);
    const std::vector<std::string> member_ids { member.id };
    core::SightingContext strangers { "own", std::nullopt, member_ids };
    ASSERT_NE(core::merge_sighting(table, member, trusting(member), t0, bounded), SightingOutcome::Dropped);
    SeededRandom random(7);
    auto fresh = [&](int index) {
        auto pair = model::generate_device_keypair(random);
        LanPeer peer = member;
        peer.id = model::device_id_from_public_key(pair->public_key);
        peer.public_key = model::public_key_text(pair->public_key);
        peer.name = "fresh " + std::to_string(index);
        return peer;
    };
    // Requesters spaced past the contact window: each newcomer finds the oldest out of contact.
    for (int i = 0; i < 40; ++i) {
        const auto now = t0 + i * 20s;
        if (i % 2 == 0)
            core::merge_join_requester(table, fresh(i), member_ids, now, bounded);
        else
            core::merge_sighting(table, fresh(i), strangers, now, bounded);
        ASSERT_LE(table.size(), bounded.non_member_cap + 1);
    }
    EXPECT_EQ(table.size(), bounded.non_member_cap + 1);
    EXPECT_TRUE(table.contains(member.id));
    // A burst within the window: every non-member is in contact, so the next requester is not
    // recorded, while a member's own message still is.
    const auto burst = t0 + 2000s;
    for (int i = 0; i < 20; ++i)
        core::merge_join_requester(table, fresh(100 + i), member_ids, burst, bounded);
    EXPECT_EQ(table.size(), bounded.non_member_cap + 1);
    LanPeer again = member;
    again.name = "member again";
    core::merge_join_requester(table, again, member_ids, burst, bounded);
    EXPECT_EQ(table.at(member.id).name, "member again");
}

} // namespace
} // namespace velmora::testing
