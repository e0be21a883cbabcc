// Presence's records: how long a pause word counts, on a link or in a LAN announcement; a
// member's word recorded once with the snapshot on a change; the LAN back-off that contact
// renews; and what goes when a member or the group goes.
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "network/presence/presence_records.hpp"
#include "network/support/link_nodes.hpp"

#include <gtest/gtest.h>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;
using testing::FakeRelay;
using testing::LinkNode;

std::size_t snapshots(LinkNode& node)
{
    return node.harness.recording.shell->event_count(model::snapshot_event);
}

bool member_paused_in_snapshot(core::AppCore& core, const std::string& id)
{
    const auto snapshot = core::build_snapshot(core);
    for (const auto& member : snapshot.group->members)
        if (member.id == id) return member.paused;
    ADD_FAILURE() << id << " is not in the snapshot";
    return false;
}

class PresenceRecordsTest : public ::testing::Test {
protected:
    PresenceRecordsTest() { testing::form_group({ &a, &b }); }

    PresenceRecords& records() { return presence_records(*a.core); }

    std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
    LinkNode a { relay };
    LinkNode b { relay };
};

TEST_F(PresenceRecordsTest, AReportCountsForLessThanSixteenSecondsThenALanAnnouncementUpToSixteen)
{
    auto& clock = a.harness.clock;
    const std::string id = b.id();
    const auto view = peer_presence_view(*a.core);
    EXPECT_EQ(view.get(), static_cast<const core::PeerPresenceView*>(&records()));
    EXPECT_EQ(a.core->subsystems().find<core::PeerPresenceView>(), view) << "the core finds the same";
    EXPECT_FALSE(view->reported_sharing_pause(id)) << "nothing reported, nothing heard";

    records().put_pause_report(id, core::PauseReport { true, clock.now() });
    clock.advance(15999ms);
    EXPECT_EQ(view->reported_sharing_pause(id), true);
    clock.advance(1ms);
    EXPECT_FALSE(view->reported_sharing_pause(id)) << "a report 16 s old no longer counts";

    // A LAN announcement with a pause word counts up to and including 16 s.
    core::LanPeer peer;
    peer.id = id;
    peer.paused = true;
    peer.last_seen = clock.now();
    a.core->lan_peers().put(peer);
    clock.advance(16s);
    EXPECT_EQ(view->reported_sharing_pause(id), true);
    clock.advance(1ms);
    EXPECT_FALSE(view->reported_sharing_pause(id));

    // A fresh report wins over a fresh announcement.
    peer.last_seen = clock.now();
    a.core->lan_peers().put(peer);
    records().put_pause_report(id, core::PauseReport { false, clock.now() });
    EXPECT_EQ(view->reported_sharing_pause(id), false);
}

TEST_F(PresenceRecordsTest, AMembersWordIsRecordedAndTheSnapshotGoesOutOnlyWhenItChanges)
{
    struct Row {
        const char* name;
        std::string id;
        std::optional<bool> paused;
        std::optional<bool> recorded;
        std::size_t snapshots;
    };
    const Row rows[] = {
        { "no word", b.id(), std::nullopt, std::nullopt, 0 },
        { "a computer outside the group", "stranger", true, std::nullopt, 0 },
        { "the first word", b.id(), true, true, 1 },
        { "the same word again", b.id(), true, true, 0 },
        { "a changed word", b.id(), false, false, 1 },
    };
    for (const auto& row : rows) {
        const auto before = snapshots(a);
        record_member_pause(*a.core, row.id, row.paused);
        const auto report = records().pause_report(row.id);
        EXPECT_EQ(report ? std::optional<bool>(report->paused) : std::nullopt, row.recorded) << row.name;
        EXPECT_EQ(snapshots(a) - before, row.snapshots) << row.name;
    }
    record_member_pause(*a.core, b.id(), true);
    EXPECT_TRUE(member_paused_in_snapshot(*a.core, b.id())) << "the snapshot reads presence's reports";
}

TEST_F(PresenceRecordsTest, ContactOnTheLanEndsTheBackoffAndTellsOfTheMissedContactOnce)
{
    const std::string id = b.id();
    EXPECT_FALSE(a.core->subsystems().renew_lan_contact(id)) << "nothing held";
    records().record_lan_failure(id);
    records().record_lan_failure(id);
    ASSERT_TRUE(records().lan_backed_off(id));
    EXPECT_EQ(records().lan_backoff(id)->failures, 2u);
    EXPECT_TRUE(a.core->subsystems().renew_lan_contact(id));
    EXPECT_FALSE(records().lan_backoff(id));
    EXPECT_FALSE(a.core->subsystems().renew_lan_contact(id)) << "told once";

    records().record_lan_failure(id);
    records().record_lan_failure("other");
    records().clear_every_lan_backoff();
    EXPECT_FALSE(records().lan_backed_off(id));
    EXPECT_FALSE(records().lan_backed_off("other"));
}

TEST_F(PresenceRecordsTest, AMemberGoingTakesItsReportAndTheGroupGoingEveryReportButNotTheBackoff)
{
    const auto now = a.harness.clock.now();
    records().put_pause_report(b.id(), core::PauseReport { true, now });
    records().put_pause_report("other", core::PauseReport { true, now });
    records().record_lan_failure(b.id());
    a.core->subsystems().forget_member(b.id());
    EXPECT_FALSE(records().pause_report(b.id()));
    EXPECT_TRUE(records().pause_report("other"));
    a.core->subsystems().forget_group();
    EXPECT_TRUE(records().pause_reports().empty());
    EXPECT_TRUE(records().lan_backed_off(b.id())) << "the back-off stays with the address";
}

} // namespace
} // namespace velmora::network
