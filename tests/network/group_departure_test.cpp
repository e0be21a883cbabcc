// Leaving the group and removing computers, between loopback nodes: what a leaving computer
// sends and keeps, the bound on its notices, failed saves, and the notices a removed computer
// gets at once or, later, at most once per cooldown.

#include "base/log_capture.hpp"
#include "core/group_leave.hpp"
#include "core/member_removal.hpp"
#include "core/removed_members.hpp"
#include "core/video_leases.hpp"
#include "network/support/group_nodes.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;

namespace asio = boost::asio;
using protocol::WireMessageKind;
using testing::eventually;
using testing::GroupNode;
using testing::held_lease_id;

// A failing save: the temporary file's name is taken by a directory.
struct BlockedSave {
    explicit BlockedSave(GroupNode& node)
        : path(node.node.harness.directory.path() / "state.json.tmp")
    {
        std::filesystem::create_directory(path);
    }
    ~BlockedSave() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

model::GroupMember member_of(GroupNode& node)
{
    return core::member_from_identity(core::device_identity(node.core()));
}

std::optional<model::GroupState> saved_group(GroupNode& node)
{
    auto saved = node.node.harness.load_saved_state();
    if (!saved || !saved->group) return std::nullopt;
    return saved->group->state;
}

class Departure : public ::testing::Test {
protected:
    Departure() { testing::form_test_group({ &a, &b, &c }); }

    Result<void> disconnect(GroupNode& node) { return node.node.run(core::disconnect_group(node.core())); }
    Result<void> remove(GroupNode& from, std::string id)
    {
        return from.node.run(core::remove_group_member(from.core(), std::move(id)));
    }
    // `from` pings `to` as a member would; the Pong is read and the link dropped.
    void ping(GroupNode& from, GroupNode& to)
    {
        auto link
            = from.node.run(connect_member(from.node.core, from.node.context, to.id(), LinkPurpose::Control));
        ASSERT_TRUE(link) << link.error().chain_text();
        ASSERT_TRUE(from.node.run(
            secure::send_secure_message(*link, protocol::WireMessage { protocol::PingMessage {} })));
        auto pong = from.node.run(secure::read_secure_message(*link));
        ASSERT_TRUE(pong && *pong);
        EXPECT_TRUE(std::holds_alternative<protocol::PongMessage>(**pong));
    }

    std::shared_ptr<testing::FakeRelay> relay = std::make_shared<testing::FakeRelay>();
    GroupNode a { relay }, b { relay }, c { relay };
};

TEST_F(Departure, LeavingSendsTheNoticeAndNothingElse)
{
    const auto old_identity = core::device_identity(a.core());
    const std::string group_id = "group-1";
    // A lease it takes part in ends here, and nobody is told.
    core::apply_video_lease(
        a.core(), model::VideoLease { "lease-1", b.id(), a.id(), "A", true, true, 0.0, {} });
    a.core().leases().runtime().with_write(
        [](core::RuntimeState& state) { state.active_routes["route"] = {}; });

    ASSERT_TRUE(disconnect(a));

    EXPECT_EQ(a.sends->calls(),
        (std::vector<std::string> { "send_to_member MemberLeft", "send_to_member MemberLeft" }));
    for (GroupNode* member : { &b, &c }) {
        ASSERT_TRUE(
            eventually([&] { return member->messages->count(WireMessageKind::MemberLeft) == 1; }, 10s));
        auto left = member->messages->first_of<protocol::MemberLeftMessage>();
        ASSERT_TRUE(left);
        EXPECT_EQ(left->group_id, group_id);
        EXPECT_EQ(left->device_id, old_identity.id);
    }
    const auto identity = core::device_identity(a.core());
    EXPECT_NE(identity.id, old_identity.id) << "a new key and id";
    EXPECT_NE(identity.publicKey, old_identity.publicKey);
    auto saved = a.node.harness.load_saved_state();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->group);
    EXPECT_FALSE(saved->needsGroupName);
    EXPECT_EQ(saved->device.identity, identity);
    EXPECT_EQ(held_lease_id(a), std::nullopt);
    EXPECT_TRUE(a.core().leases().runtime().with_read(
        [](const core::RuntimeState& state) { return state.active_routes.empty(); }));
    EXPECT_FALSE(core::lease_coordinator(a.core()));

    // A member that tombstones the old key still takes the new one: the key is what is refused.
    model::GroupState group
        = b.core().group().with([](const model::PersistedState& state) { return state.group->state; });
    core::record_removed_member(group, core::member_from_identity(old_identity), 5);
    EXPECT_FALSE(std::ranges::any_of(group.removed,
        [&](const model::RemovedMember& entry) { return entry.publicKey == identity.publicKey; }));
    EXPECT_TRUE(std::ranges::any_of(group.removed,
        [&](const model::RemovedMember& entry) { return entry.publicKey == old_identity.publicKey; }));

    // Again, without a group.
    auto again = disconnect(a);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "This computer is not connected to a group");
}

TEST_F(Departure, HungMemberIsCancelledAfterTheWait)
{
    // One member accepts and never answers; one is not listening at all.
    asio::ip::tcp::acceptor hung(a.node.executor(), { asio::ip::make_address("127.0.0.1"), 0 });
    asio::ip::tcp::socket held(a.node.executor());
    hung.async_accept(held, [](const boost::system::error_code&) {});
    std::uint16_t dead = 0;
    {
        asio::ip::tcp::acceptor closed(a.node.executor(), { asio::ip::make_address("127.0.0.1"), 0 });
        dead = closed.local_endpoint().port();
    }
    a.node.hear_on_lan(b.node, hung.local_endpoint().port());
    a.node.hear_on_lan(c.node, dead);
    // The handshake's own deadline outlasts the 3 s wait, so the hung send still runs when it ends.
    a.node.context->config.secure.lan_handshake_timeout = std::chrono::seconds(10);
    CapturedLog log("debug");

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(disconnect(a));
    const auto took = std::chrono::steady_clock::now() - started;
    ::testing::Test::RecordProperty(
        "leave_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    EXPECT_TRUE(log.contains("could not tell " + c.id() + " that this computer left: "));
    EXPECT_FALSE(log.contains("could not tell " + b.id())) << "a cancelled send is not logged";
    EXPECT_FALSE(a.node.harness.load_saved_state()->group);
    hung.close();
}

TEST(DepartureAlone, LeavingAloneSendsNothing)
{
    auto relay = std::make_shared<testing::FakeRelay>();
    GroupNode lone { relay };
    testing::form_test_group({ &lone });
    const auto old_id = lone.id();
    ASSERT_TRUE(lone.node.run(core::disconnect_group(lone.core())));
    EXPECT_TRUE(lone.sends->calls().empty());
    EXPECT_NE(lone.id(), old_id);
    EXPECT_FALSE(lone.node.harness.load_saved_state()->group);
}

TEST_F(Departure, FailedSaveKeepsTheGroupAndEverythingElse)
{
    const auto identity = core::device_identity(a.core());
    core::apply_video_lease(
        a.core(), model::VideoLease { "lease-1", b.id(), c.id(), "C", true, true, 0.0, {} });
    {
        BlockedSave blocked(a);
        auto left = disconnect(a);
        ASSERT_FALSE(left);
        auto removed = remove(a, b.id());
        ASSERT_FALSE(removed);
    }
    EXPECT_TRUE(
        a.core().group().with([](const model::PersistedState& state) { return state.group.has_value(); }));
    EXPECT_EQ(core::device_identity(a.core()), identity) << "no key rotation";
    EXPECT_EQ(held_lease_id(a), "lease-1");
    EXPECT_EQ(a.core().group().with(
                  [](const model::PersistedState& state) { return state.group->state.members.size(); }),
        3u);
    EXPECT_EQ(a.sends->count("broadcast_group"), 0u) << "a removal that was not saved is not sent";

    // The next attempt saves.
    ASSERT_TRUE(disconnect(a));
    EXPECT_FALSE(a.node.harness.load_saved_state()->group);
}

TEST_F(Departure, RemovalRefusals)
{
    struct Case {
        const char* name;
        std::function<std::string()> id;
        const char* text;
    };
    const std::vector<Case> cases {
        { "own id", [&] { return a.id(); }, "Use Leave group to disconnect this computer from its group" },
        { "not a member", [] { return std::string("0123456789abcdef01234567"); },
            "That computer is no longer in this group" },
    };
    for (const Case& item : cases) {
        auto removed = remove(a, item.id());
        ASSERT_FALSE(removed) << item.name;
        EXPECT_EQ(removed.error().message(), item.text) << item.name;
    }
    a.node.harness.flags->set_permissions_complete(false);
    EXPECT_EQ(remove(a, b.id()).error().message(), "Complete system permissions before using Velmora");
    EXPECT_EQ(disconnect(a).error().message(), "Complete system permissions before using Velmora");
    a.node.harness.flags->set_permissions_complete(true);

    // A member whose key already has a tombstone: the older time stays.
    const auto b_key = core::device_identity(b.core()).publicKey;
    a.core().modify_persisted([&](model::PersistedState& state) {
        state.group->state.removed.push_back(model::RemovedMember { b_key, 5 });
    });
    ASSERT_TRUE(remove(a, b.id()));
    ASSERT_EQ(saved_group(a)->removed.size(), 1u);
    EXPECT_EQ(saved_group(a)->removed[0].removedAtMs, 5u);
    EXPECT_EQ(remove(a, b.id()).error().message(), "That computer is no longer in this group");
    ASSERT_TRUE(disconnect(a));
    EXPECT_EQ(remove(a, c.id()).error().message(), "This computer is not connected to a group");
}

TEST_F(Departure, ReachableRemovedComputerGetsItsNotice)
{
    const auto c_key = core::device_identity(c.core()).publicKey;
    const auto revision = a.core().group().with(
        [](const model::PersistedState& state) { return state.group->state.revision; });

    ASSERT_TRUE(remove(a, c.id()));
    auto group = saved_group(a);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->revision, revision + 1);
    EXPECT_EQ(group->members.size(), 2u);
    ASSERT_EQ(group->removed.size(), 1u);
    EXPECT_EQ(a.sends->count("broadcast_group"), 1u);

    ASSERT_TRUE(eventually([&] { return c.messages->count(WireMessageKind::GroupSync) == 1; }, 10s));
    auto sync = std::get<protocol::GroupSyncMessage>(c.messages->received().back());
    const auto& notice = sync.package.group;
    EXPECT_EQ(sync.sender.id, a.id());
    ASSERT_EQ(notice.members.size(), 1u);
    EXPECT_EQ(notice.members[0].id, a.id());
    ASSERT_EQ(notice.layout.size(), 1u);
    EXPECT_EQ(notice.layout[0].deviceId, a.id());
    EXPECT_FALSE(notice.internet);
    ASSERT_EQ(notice.removed.size(), 1u);
    EXPECT_EQ(notice.removed[0].publicKey, c_key);
    EXPECT_EQ(notice.revision, group->revision);
    EXPECT_EQ(sync.package.secret, std::vector<std::uint8_t>(32, 7));
}

TEST_F(Departure, OfflineRemovedComputerIsToldOncePerCooldown)
{
    a.node.forget_lan_contact(b.node);
    ASSERT_TRUE(remove(a, b.id()));
    EXPECT_EQ(a.sends->count("send_one_shot GroupSync"), 0u) << "not reachable: no notice now";
    EXPECT_EQ(a.sends->count("broadcast_group"), 1u);

    ping(b, a);
    ASSERT_TRUE(eventually([&] { return b.messages->count(WireMessageKind::GroupSync) == 1; }, 10s));
    ping(b, a);
    a.node.harness.clock.advance(std::chrono::seconds(31));
    ping(b, a);
    ASSERT_TRUE(eventually([&] { return b.messages->count(WireMessageKind::GroupSync) == 2; }, 10s));
    ASSERT_TRUE(eventually([&] { return a.sends->one_shots_done(); }, 10s));
    EXPECT_EQ(a.sends->count("send_one_shot GroupSync"), 2u);
    EXPECT_EQ(b.messages->count(WireMessageKind::GroupSync), 2u);
}

} // namespace
} // namespace velmora::network
