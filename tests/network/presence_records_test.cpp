// A member's heartbeat word, recorded once in the core's presence with the snapshot on a change.
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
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

    std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
    LinkNode a { relay };
    LinkNode b { relay };
};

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
        core::record_member_pause(*a.core, row.id, row.paused);
        const auto report = a.core->presence().pause_report(row.id);
        EXPECT_EQ(report ? std::optional<bool>(report->paused) : std::nullopt, row.recorded) << row.name;
        EXPECT_EQ(snapshots(a) - before, row.snapshots) << row.name;
    }
    core::record_member_pause(*a.core, b.id(), true);
    EXPECT_TRUE(member_paused_in_snapshot(*a.core, b.id())) << "the snapshot reads the reports";
}

} // namespace
} // namespace velmora::network
