// Group copies and a member leaving, as an incoming link hands them to the core.

#include "core/group_link_messages.hpp"
#include "core/support/join_net.hpp"
#include "core/trust.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using testing::JoinNet;
using testing::JoinNode;

class GroupLinkMessages : public ::testing::Test {
protected:
    std::shared_ptr<JoinNet> net = std::make_shared<JoinNet>();
    std::unique_ptr<JoinNode> host = net->add_node();
    std::unique_ptr<JoinNode> member = net->add_node();

    Result<void> from_member(protocol::WireMessage message, bool over_relay = false)
    {
        return member->run(
            net->deliver(member->core, host->core, std::move(message), std::nullopt, over_relay));
    }
    static std::string text_of(const Result<void>& result)
    {
        return result ? "ok" : result.error().message();
    }
    // The member's own copy becomes `group` too, so that its own later syncs agree with it.
    protocol::GroupSyncMessage sync_of(model::GroupState group, bool keep = true)
    {
        if (keep)
            member->core->modify_persisted([&](model::PersistedState& state) { state.group->state = group; });
        auto package = group_package(*member->core);
        package->group = std::move(group);
        return protocol::GroupSyncMessage { std::move(*package), device_identity(*member->core),
            member->core->tcp_port(), 0 };
    }
};

TEST_F(GroupLinkMessages, MemberLeftTombstonesTheMemberOnce)
{
    auto group = testing::make_group({ host.get(), member.get() });
    const auto leaving_key = member->public_key();
    protocol::MemberLeftMessage left { group.id, member->id() };

    EXPECT_EQ(
        text_of(from_member(protocol::MemberLeftMessage { group.id, host->id() })), member_mismatch_text);
    EXPECT_EQ(text_of(from_member(protocol::MemberLeftMessage { "other", member->id() })),
        member_left_other_group_text);
    ASSERT_EQ(text_of(from_member(left)), "ok");
    auto after = host->group();
    ASSERT_EQ(after->members.size(), 1u);
    EXPECT_EQ(after->revision, group.revision + 1);
    ASSERT_EQ(after->removed.size(), 1u);
    EXPECT_EQ(after->removed[0].publicKey, leaving_key);
    EXPECT_EQ(host->harness.load_saved_state()->group->state, *after);
    EXPECT_FALSE(is_trusted_member_key(*host->core, member->id(), *model::public_key_from_text(leaving_key)));

    EXPECT_EQ(text_of(from_member(left)), "ok") << "a repeated notice is ignored";
    EXPECT_EQ(host->group()->revision, after->revision);

    host->core->modify_persisted([](model::PersistedState& state) { state.group.reset(); });
    EXPECT_EQ(text_of(from_member(left)), not_connected_text);
}

TEST_F(GroupLinkMessages, GroupSyncFromTheCurrentGroupOnly)
{
    auto group = testing::make_group({ host.get(), member.get() });
    auto renamed = group;
    renamed.name = "Renamed";
    renamed.revision = 5;

    auto wrong_sender = sync_of(renamed, false);
    wrong_sender.sender = device_identity(*host->core);
    EXPECT_EQ(text_of(from_member(wrong_sender)), identity_mismatch_text);
    auto other_group = renamed;
    other_group.id = "group-2";
    EXPECT_EQ(text_of(from_member(sync_of(other_group, false))), untrusted_update_text);
    EXPECT_EQ(host->group()->name, "Desk");

    // Over the relay: merged, and the sender is not put in the LAN table.
    ASSERT_EQ(text_of(from_member(sync_of(renamed), true)), "ok");
    EXPECT_EQ(host->group()->name, "Renamed");
    EXPECT_FALSE(host->core->lan_peers().find(member->id()));
    renamed.revision = 6;
    renamed.name = "Over the LAN";
    ASSERT_EQ(text_of(from_member(sync_of(renamed))), "ok");
    EXPECT_EQ(host->group()->name, "Over the LAN");
    auto record = host->core->lan_peers().find(member->id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->group_name, "Over the LAN");
    EXPECT_EQ(record->address.tcp_port, member->core->tcp_port());

    host->core->modify_persisted([](model::PersistedState& state) { state.group.reset(); });
    EXPECT_EQ(
        text_of(from_member(sync_of(renamed))), "group updates are accepted only from the current group");
}

TEST_F(GroupLinkMessages, JoinRequestUnderAnotherIdentityEndsBeforeAnythingIsRecorded)
{
    auto keys = model::generate_device_keypair();
    model::JoinRequest request;
    request.id = "r";
    request.fromDevice.publicKey = model::public_key_text(keys->public_key);
    request.fromDevice.id = model::device_id_from_public_key(keys->public_key);
    request.fromDevice.name = "someone else";
    EXPECT_EQ(text_of(from_member(protocol::JoinRequestMessage { request, 1, 0 })), identity_mismatch_text);
    EXPECT_FALSE(host->core->lan_peers().find(request.fromDevice.id));
    EXPECT_FALSE(host->core->lan_peers().find(member->id()));
    EXPECT_EQ(host->pending(), 0u);
}

} // namespace
} // namespace velmora::core
