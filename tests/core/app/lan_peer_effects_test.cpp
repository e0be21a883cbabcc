// The effects of LAN contact on a started core: pulse and group sync when a member becomes
// reachable again (once per cooldown), and member displays with extreme values from a peer.

#include "base/base64.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/layout_placement.hpp"
#include "core/support/core_harness.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

core::LanPeer member_peer(std::uint64_t seed)
{
    SeededRandom random(seed);
    auto pair = model::generate_device_keypair(random);
    EXPECT_TRUE(pair);
    core::LanPeer peer;
    peer.id = model::device_id_from_public_key(pair->public_key);
    peer.public_key = model::public_key_text(pair->public_key);
    peer.name = "member";
    peer.address = { boost::asio::ip::make_address("10.0.0.2"), 4000, 4001 };
    return peer;
}

// A group of this computer and the peer.
void join_group(core::AppCore& core, const core::LanPeer& peer)
{
    core.modify_persisted([&](model::PersistedState& state) {
        model::PersistedGroup group;
        group.state.id = "group";
        group.state.members = { core::member_from_identity(state.device.identity),
            core::member_from_identity({ peer.id, peer.name, model::Platform::Linux, peer.public_key }) };
        std::array<std::uint8_t, 32> secret {};
        group.secret = model::SecretText(base64url_encode(secret));
        state.group = std::move(group);
    });
}

std::size_t count_calls(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST(LanPeerEffects, ProbeAnswerGreetsAMemberOnlyPastTheWindowAndSyncsOncePerCooldown)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started);
    auto& core = *started->core;
    const auto peer = member_peer(1);
    join_group(core, peer);
    core::observe_lan_peer(core, peer);
    ASSERT_TRUE(core::record_lan_peer_address(core, peer.id, peer.address, 3)); // first contact
    struct Row {
        const char* name;
        std::chrono::milliseconds wait;
        std::size_t pulses;
        std::size_t syncs;
    };
    // The first contact greeted it once; each row is one more probe answer.
    const Row rows[] = {
        { "16.000 s after contact: still reachable", 16000ms, 1, 1 },
        { "16.001 s after contact, 32 s after the sync", 16001ms, 2, 2 },
        { "16.001 s after contact, inside the cooldown", 16001ms, 3, 2 },
        { "16.001 s after contact, past the cooldown", 16001ms, 4, 3 },
    };
    for (const Row& row : rows) {
        harness.clock.advance(row.wait);
        ASSERT_TRUE(core::record_lan_peer_address(core, peer.id, peer.address, 3));
        ASSERT_TRUE(core.tasks().wait_idle(5s));
        EXPECT_EQ(
            count_calls(harness.recording.shell->calls(), "request_connection_pulse " + peer.id), row.pulses)
            << row.name;
        EXPECT_EQ(count_calls(harness.recording.log->calls(), "send_to_member " + peer.id), row.syncs)
            << row.name;
    }
    EXPECT_FALSE(core::record_lan_peer_address(core, "unknown", peer.address, 3));
    core.shutdown();
}

TEST(LanPeerEffects, MemberDisplaysWithExtremeValuesAreSavedWithoutARevision)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started);
    auto& core = *started->core;
    const auto peer = member_peer(2);
    join_group(core, peer);
    core.modify_persisted([&](model::PersistedState& state) {
        for (auto& node : state.group->state.layout)
            if (node.deviceId == peer.id) node.x = std::numeric_limits<double>::quiet_NaN();
    });
    const auto max = std::numeric_limits<std::int32_t>::max();
    const auto min = std::numeric_limits<std::int32_t>::min();
    const std::vector<std::vector<model::DisplayInfo>> rows = {
        { { "a", "A", max, min, 1920, 1080, true }, { "b", "B", min, max, 1920, 1080, false } },
        { { "a", "A", min, min, std::numeric_limits<std::uint32_t>::max(), 1, true } },
        { { "a", "A", 0, 0, 2560, 1440, true } },
    };
    const auto revision
        = core.group().with([](const model::PersistedState& s) { return s.group->state.revision; });
    for (const auto& displays : rows) {
        auto applied = core::apply_member_displays(core, peer.id, displays);
        ASSERT_TRUE(applied);
    }
    EXPECT_EQ(
        core.group().with([](const model::PersistedState& s) { return s.group->state.revision; }), revision);
    auto applied = core::apply_member_displays(core, "not a member", rows.back());
    ASSERT_TRUE(applied);
    EXPECT_FALSE(*applied);
    EXPECT_FALSE(*core::apply_member_displays(core, peer.id, {}));
    core.shutdown();
}

TEST(LanPeerEffects, MemberDisplaysAreKeptOnlyWithTheFileSoAFailedSaveIsRetried)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started);
    auto& core = *started->core;
    const auto peer = member_peer(3);
    join_group(core, peer);
    core.modify_persisted([&](model::PersistedState& state) {
        state.group->state.layout = core::rebuild_layout(state.group->state.members, "", std::nullopt);
    });
    auto layout = [&] {
        return core.group().with([](const model::PersistedState& s) { return s.group->state.layout; });
    };
    const auto before = layout();
    const std::vector<model::DisplayInfo> reported { { "a", "A", 0, 0, 2560, 1440, true },
        { "b", "B", 1, 0, 1920, 1080, false } };
    // The state file is written beside itself first; a directory in the way fails the write.
    const auto blocker = harness.state_file().replace_extension("json.tmp");
    std::filesystem::create_directory(blocker);
    auto refused = core::apply_member_displays(core, peer.id, reported);
    EXPECT_FALSE(refused.has_value());
    EXPECT_EQ(layout(), before);
    std::filesystem::remove(blocker);
    auto applied = core::apply_member_displays(core, peer.id, reported);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(*applied) << "the same report changes the layout again and is saved";
    auto saved = harness.load_saved_state();
    ASSERT_TRUE(saved && saved->group);
    EXPECT_EQ(saved->group->state.layout, layout());
    core.shutdown();
}

TEST(LanPeerEffects, RemovedMemberStillListedIsSeenAsAStranger)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started);
    auto& core = *started->core;
    auto peer = member_peer(4);
    join_group(core, peer);
    core::observe_lan_peer(core, peer);
    ASSERT_TRUE(core::record_lan_peer_address(core, peer.id, peer.address, 3));
    ASSERT_TRUE(core::member_lan_peer(core, peer.id));
    ASSERT_EQ(core::member_lan_candidates(core, peer.id).size(), 1u);

    core.modify_persisted([&](model::PersistedState& state) {
        state.group->state.removed.push_back({ peer.public_key, 1 });
    });
    EXPECT_FALSE(core::member_lan_peer(core, peer.id));
    EXPECT_TRUE(core::member_lan_candidates(core, peer.id).empty());
    // A stranger's sighting replaces the entry: group fields come from it, and a new address
    // drops the contact.
    peer.group_name = "Elsewhere";
    peer.address.ip = boost::asio::ip::make_address("10.0.0.9");
    core::observe_lan_peer(core, peer);
    auto entry = core.lan_peers().find(peer.id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->group_name, "Elsewhere");
    EXPECT_EQ(entry->address.ip, peer.address.ip);
    EXPECT_FALSE(entry->last_contact);
    EXPECT_EQ(entry->latency_ms, 3u);
    core.shutdown();
}

// The real-time send reads a member's LAN address on every event from the view published at
// each change of the saved state: trust must follow every kind of change at once.
TEST(LanPeerEffects, AMembersLanAddressAndKeyFollowItsTrustThroughEveryChange)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started);
    auto& core = *started->core;
    auto peer = member_peer(5);
    join_group(core, peer);
    core::observe_lan_peer(core, peer);
    ASSERT_TRUE(core::record_lan_peer_address(core, peer.id, peer.address, 3));
    SeededRandom other_random(6);
    const auto other_pair = model::generate_device_keypair(other_random);
    ASSERT_TRUE(other_pair);
    const auto other_key = model::public_key_text(other_pair->public_key);
    std::array<std::uint8_t, 32> peer_key {};
    ASSERT_TRUE(base64url_decode_exact(peer.public_key, peer_key));

    struct Step {
        const char* change;
        std::function<void(model::PersistedState&)> apply;
        bool has_address;
    };
    const auto member_of = [&](model::PersistedState& state) -> model::GroupMember& {
        return *std::ranges::find_if(state.group->state.members,
            [&](const model::GroupMember& member) { return member.id == peer.id; });
    };
    const std::vector<Step> steps {
        { "listed with its own key", [](model::PersistedState&) {}, true },
        { "its key no longer gives its id",
            [&](model::PersistedState& state) { member_of(state).publicKey = other_key; }, false },
        { "its own key again",
            [&](model::PersistedState& state) { member_of(state).publicKey = peer.public_key; }, true },
        { "removed",
            [&](model::PersistedState& state) {
                state.group->state.removed.push_back({ peer.public_key, 1 });
            },
            false },
        { "the removal undone", [&](model::PersistedState& state) { state.group->state.removed.clear(); },
            true },
        { "the group left", [](model::PersistedState& state) { state.group.reset(); }, false },
    };
    for (const Step& step : steps) {
        core.modify_persisted(step.apply);
        const auto address = core::member_lan_address(core, peer.id);
        EXPECT_EQ(address.has_value(), step.has_address) << step.change;
        if (address) EXPECT_EQ(address->ip, peer.address.ip) << step.change;
        // What every incoming message is checked with follows the same changes.
        EXPECT_EQ(core::is_trusted_member_key(core, peer.id, peer_key), step.has_address) << step.change;
        EXPECT_FALSE(core::is_trusted_member_key(core, peer.id, other_pair->public_key)) << step.change;
    }
    // This computer's own id never names a member with a LAN address.
    join_group(core, peer);
    EXPECT_FALSE(core::member_lan_address(core, core::device_identity(core).id));
    core.shutdown();
}

TEST(LanPeerEffects, PruneThreadEndsWithTheCore)
{
    CoreHarness harness;
    auto started = harness.start();
    ASSERT_TRUE(started);
    ASSERT_TRUE(core::start_peer_prune(started->core));
    started->core->shutdown(); // joins the thread: it waits on the exit flag, not a bare sleep
}

} // namespace
} // namespace velmora::testing
