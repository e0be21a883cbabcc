// How another member stands: the one rule over what is known of it, and the core's presence
// that gathers those facts, keeps the pause reports and the LAN back-off.
#include "core/core_accessors.hpp"
#include "core/presence/member_state_rule.hpp"
#include "core/presence/peer_presence.hpp"
#include "core/support/core_harness.hpp"
#include "core/trust.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using namespace std::chrono_literals;
using Reach = MemberReach;

TEST(MemberStateRule, ReachAndPauseFromWhatIsKnown)
{
    const Instant now = Instant {} + 1000h;
    const PresenceConfig config;
    struct Row {
        const char* reason;
        bool listed = true;
        bool record_paused = false;
        // The LAN entry, when there is one: the ages of its contact and sighting, its word.
        std::optional<Duration> contact_age;
        std::optional<Duration> seen_age;
        std::optional<bool> announced;
        // The report: its age and word.
        std::optional<Duration> report_age;
        bool reported = false;
        bool on_relay = false;
        MemberState expected;
    };
    const Row rows[] = {
        { .reason = "nothing known: offline, as its record says", .expected = { Reach::Offline, false } },
        { .reason = "its record's flag without anything fresher",
            .record_paused = true,
            .expected = { Reach::Offline, true } },
        { .reason = "contact exactly a window ago still counts",
            .contact_age = 16s,
            .seen_age = 16s,
            .expected = { Reach::Lan, false } },
        { .reason = "contact a nanosecond past the window does not",
            .contact_age = 16s + 1ns,
            .seen_age = 16s + 1ns,
            .expected = { Reach::Offline, false } },
        { .reason = "the relay when the LAN contact lapsed",
            .contact_age = 17s,
            .seen_age = 1s,
            .on_relay = true,
            .expected = { Reach::Relay, false } },
        { .reason = "the LAN first, whatever the relay says",
            .contact_age = 1s,
            .seen_age = 1s,
            .on_relay = true,
            .expected = { Reach::Lan, false } },
        { .reason = "a sighting alone proves no contact",
            .seen_age = 0s,
            .expected = { Reach::Offline, false } },
        { .reason = "an announcement exactly a window old counts",
            .seen_age = 16s,
            .announced = true,
            .expected = { Reach::Offline, true } },
        { .reason = "an announcement past the window does not",
            .record_paused = false,
            .seen_age = 16s + 1ms,
            .announced = true,
            .expected = { Reach::Offline, false } },
        { .reason = "a fresh announcement wins over the record",
            .record_paused = true,
            .contact_age = 1s,
            .seen_age = 1s,
            .announced = false,
            .expected = { Reach::Lan, false } },
        { .reason = "a report just under the window counts",
            .report_age = 16s - 1ms,
            .reported = true,
            .expected = { Reach::Offline, true } },
        { .reason = "a report exactly a window old does not",
            .report_age = 16s,
            .reported = true,
            .expected = { Reach::Offline, false } },
        { .reason = "a report from the future counts",
            .report_age = -5s,
            .reported = true,
            .expected = { Reach::Offline, true } },
        { .reason = "a fresh report wins over a fresh announcement",
            .contact_age = 0s,
            .seen_age = 0s,
            .announced = true,
            .report_age = 1s,
            .reported = false,
            .expected = { Reach::Lan, false } },
        { .reason = "a computer not listed is offline and not paused",
            .listed = false,
            .record_paused = true,
            .contact_age = 0s,
            .seen_age = 0s,
            .announced = true,
            .report_age = 0s,
            .reported = true,
            .on_relay = true,
            .expected = { Reach::Offline, false } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        std::optional<LanPeer> lan;
        if (row.seen_age) {
            lan.emplace();
            lan->id = "member";
            lan->last_seen = now - *row.seen_age;
            if (row.contact_age) lan->last_contact = now - *row.contact_age;
            lan->paused = row.announced;
        }
        std::optional<PauseReport> report;
        if (row.report_age) report = PauseReport { row.reported, now - *row.report_age };
        const MemberFacts facts { row.listed, row.record_paused, lan ? &*lan : nullptr,
            report ? &*report : nullptr };
        int relay_asks = 0;
        const MemberState state = judge_member_state(facts, now, config, [&] {
            ++relay_asks;
            return row.on_relay;
        });
        EXPECT_EQ(state, row.expected);
        EXPECT_LE(relay_asks, state.reach == Reach::Lan || !row.listed ? 0 : 1)
            << "the relay is asked only for a listed member the LAN does not reach";
    }
}

// A started core whose group holds itself and one other member, "b".
class PeerPresenceTest : public ::testing::Test {
protected:
    PeerPresenceTest()
    {
        auto started = harness.start();
        if (!started) throw std::runtime_error(started.error().chain_text());
        core = started->core;
        const model::GroupMember own = member_from_identity(device_identity(*core));
        own_id = own.id;
        core->modify_persisted([&](model::PersistedState& state) {
            state.group.emplace();
            state.group->state.id = "group-1";
            state.group->state.name = "Desk";
            state.group->state.members = { own, model::GroupMember { .id = "b" } };
        });
    }
    ~PeerPresenceTest() override { core->shutdown(); }

    PeerPresence& presence() { return core->presence(); }
    void put_on_relay(const std::string& id) { harness.relay_presence->put(id, "key"); }

    testing::CoreHarness harness;
    std::shared_ptr<AppCore> core;
    std::string own_id;
};

TEST_F(PeerPresenceTest, EachAskReadsTheRecordsAsTheyAreNow)
{
    auto& clock = harness.clock;
    EXPECT_EQ(presence().member_state(own_id), (MemberState { Reach::ThisComputer, false }));
    core->modify_persisted([](model::PersistedState& state) { state.settings.sharingPaused = true; });
    EXPECT_EQ(presence().member_state(own_id), (MemberState { Reach::ThisComputer, true }))
        << "this computer by its setting";
    EXPECT_EQ(presence().member_state("b"), (MemberState { Reach::Offline, false }));
    EXPECT_EQ(presence().member_state("stranger"), (MemberState { Reach::Offline, false }));

    put_on_relay("b");
    put_on_relay("stranger");
    EXPECT_TRUE(presence().on_relay("stranger")) << "the relay's word, member or not";
    EXPECT_EQ(presence().member_state("stranger"), (MemberState { Reach::Offline, false }));
    EXPECT_EQ(presence().member_state("b"), (MemberState { Reach::Relay, false }));

    LanPeer peer;
    peer.id = "b";
    peer.last_seen = clock.now();
    peer.last_contact = clock.now();
    peer.paused = true;
    core->lan_peers().put(peer);
    EXPECT_EQ(presence().member_state("b"), (MemberState { Reach::Lan, true }));

    EXPECT_TRUE(presence().record_pause_report("b", false)) << "the first word differs";
    EXPECT_FALSE(presence().record_pause_report("b", false)) << "the same word again";
    EXPECT_EQ(presence().member_state("b"), (MemberState { Reach::Lan, false }))
        << "the report is read at once";
    EXPECT_EQ(presence().pause_reports()->size(), 1u);

    clock.advance(16s + 1ms);
    EXPECT_EQ(presence().member_state("b"), (MemberState { Reach::Relay, false }))
        << "contact, announcement and report have lapsed";
}

TEST_F(PeerPresenceTest, AMemberGoingTakesItsReportAndTheGroupGoingEveryReportButNotTheBackoff)
{
    const auto now = harness.clock.now();
    presence().put_pause_report("b", PauseReport { true, now });
    presence().put_pause_report("other", PauseReport { true, now });
    presence().record_lan_failure("b");
    presence().forget_member("b");
    EXPECT_FALSE(presence().pause_report("b"));
    EXPECT_TRUE(presence().pause_report("other"));
    presence().forget_group();
    EXPECT_TRUE(presence().pause_reports()->empty());
    EXPECT_TRUE(presence().lan_backed_off("b")) << "the back-off stays with the address";
}

TEST_F(PeerPresenceTest, ContactOnTheLanEndsTheBackoffAndTellsOfTheMissedContactOnce)
{
    EXPECT_FALSE(presence().renew_lan_contact("b")) << "nothing held";
    presence().record_lan_failure("b");
    presence().record_lan_failure("b");
    ASSERT_TRUE(presence().lan_backed_off("b"));
    EXPECT_EQ(presence().lan_backoff("b")->failures, 2u);
    EXPECT_TRUE(presence().renew_lan_contact("b"));
    EXPECT_FALSE(presence().lan_backoff("b"));
    EXPECT_FALSE(presence().renew_lan_contact("b")) << "told once";

    presence().record_lan_failure("b");
    presence().record_lan_failure("other");
    presence().clear_every_lan_backoff();
    EXPECT_FALSE(presence().lan_backed_off("b"));
    EXPECT_FALSE(presence().lan_backed_off("other"));
}

} // namespace
} // namespace velmora::core
