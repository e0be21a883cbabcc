#include "core/layout_validation.hpp"
#include "core/state_normalize.hpp"
#include "core/support/old_state.hpp"
#include "layout_builders.hpp"
#include "model/device_key.hpp"
#include "model/state/state_fixture.hpp"
#include "platform/sim/memory_file_operations.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using model::PersistedState;
using testing::display;
using testing::node;
using testing::old_state;

const std::string other_id = "fedcba9876543210fedcba98";

// A state that needs no repair: the fixture's sample with the layout it would be given anyway.
PersistedState settled_state()
{
    PersistedState state = testing::sample_state();
    state.settings.internetFallbackEnabled = true; // mirrors the sample's policy
    state.group->state.layout[1].displays = { model::fallback_display() };
    return state;
}

std::vector<model::DisplayInfo> own_displays(const PersistedState& state)
{
    return state.group->state.layout[0].displays;
}

TEST(NormalizePersistedState, ASettledStateIsLeftAlone)
{
    PersistedState state = settled_state();
    const PersistedState before = state;
    EXPECT_FALSE(normalize_persisted_state(state, own_displays(state)));
    EXPECT_EQ(state, before);
}

TEST(NormalizePersistedState, AnySchemaVersionButTheCurrentOneCountsAsAChange)
{
    for (std::uint32_t version : { 0u, 3u, 5u }) {
        PersistedState state = settled_state();
        state.schemaVersion = version;
        EXPECT_TRUE(normalize_persisted_state(state, own_displays(state))) << version;
        EXPECT_EQ(state.schemaVersion, 4u);
    }
}

struct RelayCase {
    const char* reason;
    std::string stored;
    bool migrated;
};

TEST(NormalizePersistedState, RelayAddressMigration)
{
    const std::string host(model::default_relay_host);
    std::string upper = host;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<RelayCase> cases {
        { "blanks and capitals", "  wss://" + upper + "/v1/connect \t", true },
        { "port, query and fragment are dropped", "wss://" + host + ":8443/v1/connect?x=1#f", true },
        { "the scheme is not looked at", "https://user@" + host + "/v1/connect", true },
        { "another host", "wss://relay.example.org/v1/connect", false },
        { "a host that only starts with the default", "wss://" + host + ".evil/v1/connect", false },
        { "a trailing slash", "wss://" + host + "/v1/connect/", false },
        { "the current path", "wss://" + host + "/v2/connect", false },
        { "no URL at all", "relay please", false },
        { "a port out of range", "wss://" + host + ":70000/v1/connect", false },
        { "empty", "", false },
    };
    for (const RelayCase& row : cases) {
        PersistedState state = settled_state();
        state.group.reset();
        state.settings.relayUrl = row.stored;
        EXPECT_EQ(normalize_persisted_state(state, {}), row.migrated) << row.reason;
        EXPECT_EQ(state.settings.relayUrl, row.migrated ? model::default_relay_url() : row.stored)
            << row.reason;
    }
}

struct PolicyCase {
    const char* reason;
    bool fallback_setting;
    bool video_setting;
    std::optional<model::GroupInternetPolicy> stored;
    model::GroupInternetPolicy expected;
    bool fallback_after;
    bool video_after;
};

TEST(NormalizePersistedState, InternetPolicyFromAndIntoTheSettings)
{
    const std::string me = testing::sample_state().device.identity.id;
    const std::vector<PolicyCase> cases {
        { "created: fallback and video on", true, true, std::nullopt, { true, true, 1, me }, true, true },
        { "created: fallback on, video off", true, false, std::nullopt, { true, false, 2, me }, true, false },
        { "created: fallback off, video on", false, true, std::nullopt, { false, false, 3, me }, false,
            false },
        { "an existing policy with video but no fallback", true, true,
            model::GroupInternetPolicy { false, true, 9, "x" }, { false, true, 9, "x" }, false, false },
    };
    for (const PolicyCase& row : cases) {
        PersistedState state = settled_state();
        state.settings.internetFallbackEnabled = row.fallback_setting;
        state.settings.internetVideoEnabled = row.video_setting;
        state.group->state.internet = row.stored;
        EXPECT_TRUE(normalize_persisted_state(state, own_displays(state))) << row.reason;
        EXPECT_EQ(state.group->state.internet, row.expected) << row.reason;
        EXPECT_EQ(state.settings.internetFallbackEnabled, row.fallback_after) << row.reason;
        EXPECT_EQ(state.settings.internetVideoEnabled, row.video_after) << row.reason;
    }
}

TEST(NormalizePersistedState, OwnMemberFollowsTheIdentityAndTheStoredPause)
{
    PersistedState state = settled_state();
    state.settings.sharingPaused = true;
    auto& own = state.group->state.members[0];
    own.name = "Old name";
    own.online = false;
    own.lastSeenMs = 77;
    EXPECT_TRUE(normalize_persisted_state(state, own_displays(state)));
    EXPECT_EQ(own.name, "Desk");
    EXPECT_TRUE(own.paused);
    EXPECT_FALSE(own.online) << "left alone";
    EXPECT_EQ(own.lastSeenMs, 77u) << "left alone";

    state.group->state.members.erase(state.group->state.members.begin());
    (void)normalize_persisted_state(state, own_displays(state)); // whether it changed is not the point here
    EXPECT_EQ(state.group->state.members.size(), 1u) << "a missing own entry is not added";
}

TEST(NormalizePersistedState, ALayoutMissingAMemberIsRebuilt)
{
    PersistedState state = settled_state();
    state.group->state.layout.pop_back();
    state.group->state.layout[0].displays[0].width = 2560; // rebuilt with the current displays anyway
    const std::vector current { display(0, 0, true), display(1, 0) };
    EXPECT_TRUE(normalize_persisted_state(state, current));
    const auto& layout = state.group->state.layout;
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[0].displays, current);
    EXPECT_EQ(layout[1].deviceId, other_id);
    EXPECT_EQ(layout[1].displays, std::vector { model::fallback_display() });
    EXPECT_TRUE(validate_layout(layout));
}

TEST(NormalizePersistedState, AValidLayoutStaysAndOnlyThisComputerFollowsItsDisplays)
{
    PersistedState state = settled_state();
    state.group->state.layout[1].displays = { display(0, 0, true, 1280, 1024) }; // the other keeps its own
    const auto others_node = state.group->state.layout[1];
    EXPECT_TRUE(normalize_persisted_state(state, { display(0, 0, true), display(0, 1) }));
    EXPECT_EQ(state.group->state.layout[1], others_node);
    EXPECT_EQ(state.group->state.layout[0].height, 2);
}

TEST(NormalizePersistedState, ALayoutThatBreaksTheRulesIsRebuiltWithoutComplaint)
{
    PersistedState state = settled_state();
    state.group->state.layout[1].x = 2; // overlaps this computer
    EXPECT_TRUE(normalize_persisted_state(state, own_displays(state)));
    EXPECT_TRUE(validate_layout(state.group->state.layout));
}

TEST(NormalizePersistedState, WithoutAGroupOnlySchemaAndRelayCanChange)
{
    PersistedState state = settled_state();
    state.group.reset();
    state.settings.internetVideoEnabled = true;
    EXPECT_FALSE(normalize_persisted_state(state, { display(0, 0, true) }));
    EXPECT_TRUE(state.settings.internetVideoEnabled);
}

// The start's order: load, repair, save when it changed, then decode the device key.
class RepairedStateFile : public ::testing::Test, public testing::StateFileFixture {
protected:
    Result<PersistedState> start_until_key()
    {
        auto loaded = model::load_persisted_state(path, services);
        if (!loaded) return loaded;
        if (normalize_persisted_state(*loaded, own_displays(settled_state()))) {
            if (auto saved = model::save_persisted_state(path, *loaded, services); !saved)
                return fail(std::move(saved.error()));
        }
        if (auto key = model::private_key_from_text(loaded->device.privateKey.view()); !key)
            return fail(Error::wrap("saved Velmora private key is invalid", std::move(key.error())));
        return loaded;
    }
    std::size_t saves() const { return files.calls(platform::sim::FileOperation::Rename); }
};

TEST_F(RepairedStateFile, AnOldFileIsRepairedOnceAndASecondStartLeavesItByteForByte)
{
    files.put_file(path, plain_text(old_state()));
    auto first = start_until_key();
    ASSERT_TRUE(first) << first.error().chain_text();
    const std::string repaired = files.file(path).value();
    EXPECT_NE(repaired.find("\"schemaVersion\": 4"), std::string::npos);
    EXPECT_NE(repaired.find(model::default_relay_url()), std::string::npos);
    EXPECT_NE(repaired.find("\"internet\""), std::string::npos);
    EXPECT_EQ(first->group->state.layout.size(), 2u);
    EXPECT_EQ(first->group->state.members[0].name, "Desk");
    const std::size_t saves_after_first = saves();

    auto second = start_until_key();
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_EQ(saves(), saves_after_first) << "nothing left to repair";
    EXPECT_EQ(files.file(path).value(), repaired);
    EXPECT_EQ(*second, *first);
}

TEST_F(RepairedStateFile, AnInvalidPrivateKeyIsRefusedAndTheFileStaysAsItWas)
{
    // The loader reads the key's stored form; one that is not a 32-byte key makes the whole
    // file invalid, before anything is repaired or written.
    std::string text = plain_text(old_state());
    const std::string key(testing::key_text(1).view());
    text.replace(text.find(key), key.size(), key.substr(0, 40));
    files.put_file(path, text);
    auto started = start_until_key();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "saved Velmora state is invalid");
    EXPECT_EQ(files.file(path).value(), text);
    EXPECT_EQ(saves(), 0u);
}

} // namespace
} // namespace velmora::core
