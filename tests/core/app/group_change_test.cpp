// The change path of this computer's own changes: naming, layout, local settings and the
// group's Internet policy. Each runs on a started core with a temporary data directory, a port
// that sends GroupSync to every other member, and a store that counts saves.

#include "base/async/timeout.hpp"
#include "base/async/timer.hpp"
#include "base/random.hpp"
#include "core/commands/command_bodies.hpp"
#include "core/core_accessors.hpp"
#include "core/group_change.hpp"
#include "core/group_settings.hpp"
#include "core/layout_placement.hpp"
#include "core/name_rules.hpp"
#include "core/support/core_harness.hpp"
#include "core/support/core_spread_group.hpp"
#include "model/device_key.hpp"
#include "support/recording_network_port.hpp"

#include <algorithm>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace velmora::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view snapshot_event = "velmora://snapshot";

class CountingStore final : public core::SavedStateStore {
public:
    explicit CountingStore(std::shared_ptr<core::SavedStateStore> inner)
        : m_inner(std::move(inner))
    {
    }
    Result<model::PersistedState> load(const std::filesystem::path& path) override
    {
        return m_inner->load(path);
    }
    Result<void> save(const std::filesystem::path& path, const model::PersistedState& state) override
    {
        ++saves;
        return m_inner->save(path, state);
    }
    std::atomic<int> saves { 0 };

private:
    std::shared_ptr<core::SavedStateStore> m_inner;
};

model::GroupMember other_member(std::mt19937_64& random, std::string name)
{
    std::array<std::uint8_t, 32> key {};
    for (auto& byte : key)
        byte = static_cast<std::uint8_t>(random());
    key[0] |= 0x10;
    return model::GroupMember { .id = model::device_id_from_public_key(key),
        .name = std::move(name),
        .platform = model::Platform::Linux,
        .publicKey = model::public_key_text(key) };
}

std::size_t count_of(const std::vector<std::string>& calls, std::string_view prefix)
{
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(prefix); }));
}

// Sends to one member that never end until they are cancelled; the others succeed at once.
class HungSends {
public:
    void hang_sends_to(std::string member_id) { m_member = std::move(member_id); }
    std::future<void> started() { return m_started.get_future(); }
    std::future<void> cancelled() { return m_cancelled.get_future(); }
    RecordingNetworkPort::MemberSend sender()
    {
        return
            [this](std::string member_id, protocol::WireMessage) { return send(this, std::move(member_id)); };
    }

private:
    static async::Task<Result<void>> send(HungSends* self, std::string member_id)
    {
        if (member_id != self->m_member) co_return Result<void> {};
        self->m_started.set_value();
        try {
            co_await async::sleep_for(std::chrono::hours(24));
        } catch (...) {
            self->m_cancelled.set_value();
            throw;
        }
        co_return Result<void> {};
    }

    std::string m_member; // set before the sends start
    std::promise<void> m_started;
    std::promise<void> m_cancelled;
};

struct Node {
    CoreHarness harness;
    // Before the core starts, so that every timer of the core reads the manual clock.
    std::unique_ptr<async::DrivenTime> driven;
    HungSends hung;
    // GroupSync to every other member at once, as the network sends it.
    std::shared_ptr<RecordingNetworkPort> network
        = std::make_shared<RecordingNetworkPort>(RecordingNetworkPort::Options { .log = harness.recording.log,
            .lines = RecordingNetworkPort::Lines::ByMessage,
            .broadcast = RecordingNetworkPort::Spread::MemberSends,
            .send_to_member = hung.sender() });
    std::shared_ptr<CountingStore> store;
    std::shared_ptr<core::AppCore> core;
    std::string own_id;
    std::mt19937_64 random { 21 };
    model::GroupMember b, c;

    explicit Node(bool drive_time = false)
        : driven(drive_time ? std::make_unique<async::DrivenTime>(harness.clock) : nullptr)
    {
        store = std::make_shared<CountingStore>(core::make_state_file_store(model::StateFileServices {
            *harness.files, *harness.protector, harness.environment, harness.host_name, system_random() }));
        core::CoreServices services = harness.core_services();
        services.ports.network = network;
        auto started = async::block_on(
            harness.runtime.executor(), core::start_core(harness.start_services(store), std::move(services)));
        EXPECT_TRUE(started) << started.error().chain_text();
        core = started->core;
        spread_over(*network, core);
        own_id = core::device_identity(*core).id;
        b = other_member(random, "b");
        c = other_member(random, "c");
    }
    ~Node()
    {
        if (core) core->shutdown();
    }

    // A saved group of this computer, b and c at `revision`, with fallback and video on.
    void join(std::uint64_t revision = 5)
    {
        core->modify_persisted([&](model::PersistedState& state) {
            std::vector<model::GroupMember> members { core::member_from_identity(state.device.identity), b,
                c };
            model::GroupState group { .id = "group-1", .name = "Desk", .revision = revision };
            group.layout = core::rebuild_layout(members, "", std::nullopt);
            group.members = std::move(members);
            group.internet = model::GroupInternetPolicy { true, true, 1'000, own_id };
            state.settings.internetFallbackEnabled = true;
            state.settings.internetVideoEnabled = true;
            state.group = model::PersistedGroup { std::move(group), model::SecretText(std::string(43, 'A')) };
            EXPECT_TRUE(core->group().save(state));
        });
        store->saves = 0;
    }

    model::PersistedState state() const { return core->group().copy(); }
    std::uint64_t revision() const { return state().group->state.revision; }
    std::vector<std::string> calls() const { return harness.recording.log->calls(); }
    std::vector<std::string> calls_since(std::size_t first) const
    {
        auto all = calls();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }
    std::size_t snapshots() const { return harness.recording.shell->event_count(snapshot_event); }

    template <typename Task> Result<void> run(Task task)
    {
        return async::block_on(harness.runtime.executor(), std::move(task));
    }
    void set_lease(std::string viewer, std::string target)
    {
        core->leases().runtime().with_write([&](core::RuntimeState& runtime) {
            runtime.video_lease = model::VideoLease { .id = "lease-1",
                .viewerDeviceId = std::move(viewer),
                .targetDeviceId = std::move(target),
                .targetName = "t" };
        });
    }
    bool has_lease() const
    {
        return core->leases().runtime().with_read(
            [](const core::RuntimeState& runtime) { return runtime.video_lease.has_value(); });
    }
};

TEST(NameRules, TrimsUnicodeWhiteSpaceAndCountsCharacters)
{
    struct Case {
        const char* reason;
        std::string input;
        std::optional<std::string> stored;
    };
    const std::string euro48 = [] {
        std::string text;
        for (int i = 0; i < 48; ++i)
            text += "\u20ac";
        return text;
    }();
    const Case cases[] = {
        { "spaces around are dropped", "  Desk  ", "Desk" },
        { "inner spaces stay", " Front Desk\t", "Front Desk" },
        { "no-break and ideographic spaces are white space", "\u00a0Desk\u3000", "Desk" },
        { "48 characters", std::string(48, 'a'), std::string(48, 'a') },
        { "49 characters", std::string(49, 'a'), std::nullopt },
        { "48 characters of three bytes each", euro48, euro48 },
        { "49 after trimming counts only the text", "  " + std::string(48, 'a') + "  ",
            std::string(48, 'a') },
        { "white space only", " \t\u00a0\u2003 ", std::nullopt },
        { "empty", "", std::nullopt },
        { "not UTF-8", "Desk\xff", std::nullopt },
    };
    for (const auto& c : cases) {
        auto checked = core::checked_name(c.input, core::group_name_length_text);
        if (c.stored) {
            ASSERT_TRUE(checked) << c.reason;
            EXPECT_EQ(*checked, *c.stored) << c.reason;
        } else {
            ASSERT_FALSE(checked) << c.reason;
            EXPECT_EQ(checked.error().message(), core::group_name_length_text) << c.reason;
        }
    }
}

// One pass of each change: revision + 1 in memory and on disk, one save, GroupSync with the new
// revision to each other member, the advertisement where it carries the change, one snapshot,
// and the routing view swapped.
TEST(GroupChangePath, EachChangeRaisesTheRevisionOnceSavesOnceAndSyncsEveryOtherMember)
{
    Node node;
    node.join(5);
    struct Case {
        const char* name;
        std::function<async::Task<Result<void>>()> command;
        bool refreshes;
    };
    auto layout = node.state().group->state.layout;
    std::reverse(layout.begin(), layout.end());
    for (std::size_t i = 0; i < layout.size(); ++i)
        layout[i].x = static_cast<double>(i);
    const Case cases[] = {
        { "rename_group", [&] { return core::rename_group(*node.core, " Studio "); }, true },
        { "rename_device", [&] { return core::rename_device(*node.core, "Left desk"); }, true },
        { "update_layout", [&] { return core::update_layout(*node.core, layout); }, false },
        { "update_settings pausing",
            [&] {
                return core::update_settings(*node.core, json { { "sharingPaused", true } });
            },
            true },
    };
    std::uint64_t expected = 5;
    for (const auto& c : cases) {
        const auto calls_before = node.calls().size();
        const auto snapshots_before = node.snapshots();
        const auto view_before = node.core->routing_view();
        node.store->saves = 0;
        auto result = node.run(c.command());
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        ++expected;
        EXPECT_EQ(node.revision(), expected) << c.name;
        EXPECT_EQ(node.store->saves, 1) << c.name;
        auto saved = node.harness.load_saved_state();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->group->state.revision, expected) << c.name;
        const auto calls = node.calls_since(calls_before);
        const std::string revision = " " + std::to_string(expected);
        EXPECT_EQ(count_of(calls, "GroupSync " + node.b.id + revision), 1u) << c.name;
        EXPECT_EQ(count_of(calls, "GroupSync " + node.c.id + revision), 1u) << c.name;
        EXPECT_EQ(count_of(calls, "GroupSync " + node.own_id), 0u) << c.name;
        EXPECT_EQ(count_of(calls, "refresh_discovery"), c.refreshes ? 1u : 0u) << c.name;
        EXPECT_EQ(node.snapshots() - snapshots_before, 1u) << c.name;
        EXPECT_NE(node.core->routing_view(), view_before) << c.name;
    }
    const auto state = node.state();
    EXPECT_EQ(state.group->state.name, "Studio");
    EXPECT_EQ(state.device.identity.name, "Left desk");
    EXPECT_TRUE(state.device.customName);
    EXPECT_EQ(state.group->state.members[0].name, "Left desk");
    EXPECT_TRUE(state.group->state.members[0].paused);
    EXPECT_EQ(state.group->state.layout, layout);
    EXPECT_EQ(node.core->routing_view()->layout, layout);
    EXPECT_TRUE(node.core->routing_view()->members[0].paused);
}

TEST(GroupChangePath, RenamesKeepTheirRules)
{
    Node node;
    // Without a group: the device is renamed, nothing is sent; the group commands refuse.
    ASSERT_TRUE(node.run(core::rename_device(*node.core, "  Solo  ")));
    EXPECT_EQ(node.state().device.identity.name, "Solo");
    EXPECT_TRUE(node.state().device.customName);
    EXPECT_EQ(count_of(node.calls(), "GroupSync"), 0u);
    EXPECT_EQ(count_of(node.calls(), "refresh_discovery"), 1u);
    EXPECT_EQ(node.snapshots(), 1u);
    struct Refusal {
        const char* reason;
        std::function<async::Task<Result<void>>()> command;
        std::string_view text;
    };
    const Refusal refusals[] = {
        { "rename_group without a group", [&] { return core::rename_group(*node.core, "Desk"); },
            core::no_group_text },
        { "the length rule comes before the group", [&] { return core::rename_group(*node.core, " "); },
            core::group_name_length_text },
        { "device names have their own text",
            [&] { return core::rename_device(*node.core, std::string(49, 'x')); },
            core::device_name_length_text },
        { "layout rules come before the group", [&] { return core::update_layout(*node.core, {}); },
            "A group layout cannot be empty" },
        { "update_group_settings without a group",
            [&] {
                return core::update_group_settings(*node.core, { true, std::nullopt });
            },
            core::no_group_text },
    };
    for (const auto& r : refusals) {
        auto result = node.run(r.command());
        ASSERT_FALSE(result) << r.reason;
        EXPECT_EQ(result.error().message(), r.text) << r.reason;
    }

    // The same name again still raises the revision; the cap holds; needsGroupName clears.
    node.join(core::max_group_revision);
    node.core->modify_persisted([](model::PersistedState& state) { state.needsGroupName = true; });
    ASSERT_TRUE(node.run(core::rename_group(*node.core, "Desk")));
    EXPECT_EQ(node.revision(), core::max_group_revision);
    EXPECT_FALSE(node.state().needsGroupName);
    EXPECT_EQ(count_of(node.calls(), "GroupSync " + node.b.id), 1u);

    // A layout that leaves out a member changes nothing.
    auto layout = node.state().group->state.layout;
    layout.pop_back();
    auto refused = node.run(core::update_layout(*node.core, layout));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The layout must include every group computer exactly once");
    EXPECT_EQ(node.state().group->state.layout.size(), 3u);
}

// A save that fails (state.json.tmp is a directory) leaves memory and file as they were, sends
// nothing and emits nothing; once saving works again the next change raises the revision once.
TEST(GroupChangePath, FailedSaveLeavesMemoryFileAndPeersUnchanged)
{
    Node node;
    node.join(5);
    node.set_lease(node.own_id, node.b.id);
    const auto memory_before = node.state();
    const std::string file_before = file_text(node.harness.state_file());
    const auto view_before = node.core->routing_view();
    const auto calls_before = node.calls();
    std::filesystem::create_directory(node.harness.directory.path() / "state.json.tmp");

    const std::function<async::Task<Result<void>>()> commands[] = {
        [&] { return core::rename_group(*node.core, "Studio"); },
        [&] { return core::rename_device(*node.core, "Left"); },
        [&] {
            auto layout = node.state().group->state.layout;
            std::swap(layout[0].x, layout[1].x);
            return core::update_layout(*node.core, layout);
        },
        [&] {
            return core::update_settings(*node.core, json { { "sharingPaused", true } });
        },
        [&] {
            return core::update_group_settings(*node.core, { false, std::nullopt });
        },
    };
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        auto result = node.run(commands[i]());
        ASSERT_FALSE(result) << i;
        EXPECT_EQ(node.state(), memory_before) << i;
        EXPECT_EQ(file_text(node.harness.state_file()), file_before) << i;
        EXPECT_EQ(*node.core->routing_view(), *view_before) << i;
        EXPECT_NE(result.error().message(), "") << i;
    }
    EXPECT_EQ(node.calls(), calls_before) << "nothing sent, refreshed or released";
    EXPECT_EQ(node.snapshots(), 0u);
    EXPECT_TRUE(node.has_lease());
    EXPECT_FALSE(node.core->relay_hold().until()) << "the failed switch-off cleared its hold";

    std::filesystem::remove(node.harness.directory.path() / "state.json.tmp");
    ASSERT_TRUE(node.run(core::rename_group(*node.core, "Studio")));
    EXPECT_EQ(node.revision(), 6u);
}

TEST(UpdateSettings, PatchesMergeAndKeepTheFixedKeys)
{
    Node node;
    struct Case {
        const char* reason;
        json patch;
        std::optional<std::string> error;
        std::function<void(const model::AppSettings&)> check;
    };
    const model::AppSettings defaults = node.state().settings;
    const Case cases[] = {
        { "an empty patch", json::object(), std::nullopt,
            [&](const model::AppSettings& s) { EXPECT_EQ(s, defaults); } },
        { "input stays on", json { { "inputEnabled", false } }, std::nullopt,
            [](const model::AppSettings& s) { EXPECT_TRUE(s.inputEnabled); } },
        { "the Internet settings follow only the group", json { { "internetFallbackEnabled", true } },
            std::nullopt,
            [&](const model::AppSettings& s) {
                EXPECT_EQ(s.internetFallbackEnabled, defaults.internetFallbackEnabled);
            } },
        { "a known quality", json { { "videoQuality", "sharp" } }, std::nullopt,
            [](const model::AppSettings& s) { EXPECT_EQ(s.videoQuality, model::VideoQuality::Sharp); } },
        { "an unknown key is ignored", json { { "colour", 1 } }, std::nullopt, nullptr },
        { "autostart on", json { { "runAtStartup", true } }, std::nullopt,
            [](const model::AppSettings& s) { EXPECT_TRUE(s.runAtStartup); } },
        { "a list", json::array(), "settings patch must be an object", nullptr },
        { "a text", json("sharp"), "settings patch must be an object", nullptr },
        { "a wrong type is refused", json { { "internetFallbackEnabled", "yes" } }, "", nullptr },
        { "an unknown quality", json { { "videoQuality", "blurry" } }, "", nullptr },
    };
    for (const auto& c : cases) {
        const auto before = node.state();
        const auto autostart_before = node.harness.recording.shell->calls().size();
        auto result = node.run(core::update_settings(*node.core, c.patch));
        if (c.error) {
            ASSERT_FALSE(result) << c.reason;
            if (!c.error->empty()) {
                EXPECT_EQ(result.error().message(), *c.error) << c.reason;
            }
            EXPECT_EQ(node.state(), before) << c.reason;
            continue;
        }
        ASSERT_TRUE(result) << c.reason << ": " << result.error().message();
        if (c.check) c.check(node.state().settings);
        // Launch at login follows the setting on every call.
        const auto shell_calls = node.harness.recording.shell->calls();
        ASSERT_EQ(shell_calls.size(), autostart_before + 1) << c.reason;
        EXPECT_EQ(shell_calls.back(),
            node.state().settings.runAtStartup ? "set_autostart on" : "set_autostart off");
    }
    EXPECT_EQ(count_of(node.calls(), "GroupSync"), 0u);
    EXPECT_EQ(count_of(node.calls(), "refresh_discovery"), 0u);
}

TEST(UpdateSettings, PausingEndsTheLeaseReleasesHeldInputAndOnlyAChangeReachesTheGroup)
{
    Node node;
    // Without a group: the advertisement follows, no revision, no message.
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "sharingPaused", true } })));
    EXPECT_EQ(count_of(node.calls(), "refresh_discovery"), 1u);
    EXPECT_EQ(count_of(node.calls(), "release_remote_held_input"), 1u);
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "sharingPaused", false } })));

    node.join(5);
    node.set_lease(node.b.id, node.own_id); // whatever the role, pausing ends it
    const auto before = node.calls().size();
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "sharingPaused", true } })));
    auto calls = node.calls_since(before);
    EXPECT_EQ(node.revision(), 6u);
    EXPECT_TRUE(node.state().group->state.members[0].paused);
    EXPECT_EQ(count_of(calls, "LeaseRevoked lease-1: Remote view was turned off"), 1u);
    EXPECT_EQ(count_of(calls, "release_remote_held_input"), 1u);
    EXPECT_EQ(count_of(calls, "refresh_discovery"), 1u);
    EXPECT_EQ(count_of(calls, "GroupSync"), 2u);
    EXPECT_FALSE(node.has_lease());

    // Paused again: held input is released again, nothing else.
    const auto again = node.calls().size();
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "sharingPaused", true } })));
    calls = node.calls_since(again);
    EXPECT_EQ(calls, std::vector<std::string> { "release_remote_held_input" });
    EXPECT_EQ(node.revision(), 6u);

    // Remote view off ends the lease this computer views, not the one it is the target of.
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "sharingPaused", false } })));
    node.set_lease(node.b.id, node.own_id);
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "remoteViewEnabled", false } })));
    EXPECT_TRUE(node.has_lease());
    node.set_lease(node.own_id, node.b.id);
    ASSERT_TRUE(node.run(core::update_settings(*node.core, json { { "remoteViewEnabled", false } })));
    EXPECT_FALSE(node.has_lease());
}

TEST(GroupSettingsPolicy, PatchedFlagsAndPolicyTime)
{
    using core::PolicyFlags;
    struct FlagCase {
        const char* reason;
        PolicyFlags old_flags;
        model::GroupSettingsPatch patch;
        std::optional<PolicyFlags> expected;
    };
    const FlagCase flag_cases[] = {
        { "nothing given keeps both", { true, true }, {}, PolicyFlags { true, true } },
        { "fallback off takes video with it", { true, true }, { false, std::nullopt },
            PolicyFlags { false, false } },
        { "video on while fallback stays off", { false, false }, { std::nullopt, true }, std::nullopt },
        { "video on with fallback off given", { true, false }, { false, true }, std::nullopt },
        { "both on together", { false, false }, { true, true }, PolicyFlags { true, true } },
        { "video on while fallback is on", { true, false }, { std::nullopt, true },
            PolicyFlags { true, true } },
        { "video off alone", { true, true }, { std::nullopt, false }, PolicyFlags { true, false } },
    };
    for (const auto& c : flag_cases) {
        auto flags = core::patched_policy_flags(c.old_flags, c.patch);
        if (c.expected) {
            ASSERT_TRUE(flags) << c.reason;
            EXPECT_EQ(*flags, *c.expected) << c.reason;
        } else {
            ASSERT_FALSE(flags) << c.reason;
            EXPECT_EQ(flags.error().message(), core::video_needs_fallback_text) << c.reason;
        }
    }

    constexpr std::uint64_t now = 1'700'000'000'000;
    constexpr std::uint64_t day = 86'400'000;
    auto policy_at = [](std::uint64_t at) { return model::GroupInternetPolicy { true, false, at, "x" }; };
    struct TimeCase {
        const char* reason;
        std::optional<model::GroupInternetPolicy> old_policy;
        std::uint64_t expected;
    };
    const TimeCase time_cases[] = {
        { "no earlier policy", std::nullopt, now },
        { "an earlier one in the past", policy_at(now - 5), now },
        { "one at now", policy_at(now), now + 1 },
        { "one a minute ahead", policy_at(now + 60'000), now + 60'001 },
        { "two days ahead", policy_at(now + 2 * day), now + day + 1 },
        { "at the end of the range", policy_at(std::numeric_limits<std::uint64_t>::max()), now + day + 1 },
    };
    for (const auto& c : time_cases)
        EXPECT_EQ(core::next_policy_time(c.old_policy, now), c.expected) << c.reason;
}

TEST(UpdateGroupSettings, ChangesThePolicyWithoutARevisionAndEndsOnlyARelayLease)
{
    Node node;
    node.join(5);
    // The current values: nothing saved, sent or emitted.
    ASSERT_TRUE(node.run(core::update_group_settings(*node.core, { true, true })));
    EXPECT_EQ(node.store->saves, 0);
    EXPECT_EQ(node.snapshots(), 0u);
    EXPECT_TRUE(node.calls().empty());

    // Video off while the lease's other side is offline and nothing streams: the lease stays.
    node.set_lease(node.own_id, node.b.id);
    ASSERT_TRUE(node.run(core::update_group_settings(*node.core, { std::nullopt, false })));
    EXPECT_TRUE(node.has_lease());
    EXPECT_FALSE(node.core->relay_hold().until()) << "only a fallback switch-off holds the relay";
    auto state = node.state();
    EXPECT_EQ(state.group->state.revision, 5u);
    EXPECT_EQ(state.group->state.internet->videoEnabled, false);
    EXPECT_EQ(state.group->state.internet->updatedBy, node.own_id);
    EXPECT_GT(state.group->state.internet->updatedAtMs, 1'000u);
    EXPECT_FALSE(state.settings.internetVideoEnabled);
    EXPECT_EQ(node.store->saves, 1);
    EXPECT_EQ(node.snapshots(), 2u);
    EXPECT_EQ(count_of(node.calls(), "GroupSync " + node.b.id + " 5"), 1u);
    EXPECT_EQ(count_of(node.calls(), "GroupSync " + node.c.id + " 5"), 1u);

    // Both back on, then fallback off while b is reached only through the relay: the lease ends.
    ASSERT_TRUE(node.run(core::update_group_settings(*node.core, { std::nullopt, true })));
    node.harness.relay_presence->put(node.b.id, "x");
    const auto before = node.calls().size();
    ASSERT_TRUE(node.run(core::update_group_settings(*node.core, { false, std::nullopt })));
    const auto calls = node.calls_since(before);
    EXPECT_EQ(count_of(calls, "LeaseRevoked lease-1: Preview over the Internet was turned off"), 1u);
    EXPECT_FALSE(node.has_lease());
    state = node.state();
    EXPECT_FALSE(state.group->state.internet->fallbackEnabled);
    EXPECT_FALSE(state.group->state.internet->videoEnabled);
    EXPECT_FALSE(state.settings.internetFallbackEnabled);
    EXPECT_EQ(state.group->state.revision, 5u);
    EXPECT_FALSE(node.core->relay_hold().until()) << "the hold ended with the command";

    auto refused = node.run(core::update_group_settings(*node.core, { std::nullopt, true }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), core::video_needs_fallback_text);
}

// A member whose send never completes: the command ends once the bound passes (on the manual
// clock), the hung send is cancelled, and the relay hold lasts exactly as long as the command.
TEST(UpdateGroupSettings, HungSendIsCancelledAtTheBoundAndTheHoldIsCleared)
{
    Node node(true);
    node.join(5);
    node.hung.hang_sends_to(node.c.id);
    auto started = node.hung.started();
    auto cancelled = node.hung.cancelled();
    const auto switched_at = node.harness.clock.now();
    auto command = std::async(std::launch::async, [&] {
        return node.run(core::update_group_settings(*node.core, { false, std::nullopt }));
    });
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(node.core->relay_hold().until(), switched_at + 5s) << "held while the broadcast runs";
    EXPECT_EQ(command.wait_for(0s), std::future_status::timeout);

    node.harness.clock.advance(5s + 1ms);
    ASSERT_EQ(command.wait_for(30s), std::future_status::ready);
    auto result = command.get();
    EXPECT_TRUE(result) << "the bound is not a failure";
    EXPECT_EQ(cancelled.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(node.core->relay_hold().until());
    EXPECT_EQ(count_of(node.calls(), "GroupSync " + node.b.id), 1u);
    EXPECT_EQ(node.snapshots(), 2u);
}

TEST(UpdateGroupSettings, AnEndingCommandLeavesANewerHoldInPlace)
{
    Node node;
    const auto first = node.harness.clock.now() + 5s;
    const auto second = first + 2s;
    node.core->relay_hold().hold_until(second);
    core::clear_relay_hold(*node.core, first);
    EXPECT_EQ(node.core->relay_hold().until(), second);
    core::clear_relay_hold(*node.core, second);
    EXPECT_FALSE(node.core->relay_hold().until());
}

} // namespace
} // namespace velmora::testing
