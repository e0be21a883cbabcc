// The saved-state repair as the core start runs it: on the real state file, saved once.
#include "core/core_accessors.hpp"
#include "core/support/core_harness.hpp"
#include "core/support/old_state.hpp"
#include "model/default_relay_url.hpp"
#include "model/state/state_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(CoreStartRepair, AnOldStateFileIsRepairedAndSavedInOneGoAndASecondStartLeavesItByteForByte)
{
    CoreHarness harness;
    auto plain = platform::make_plain_data_protector();
    const std::string old_text = model::persisted_state_file_text(old_state(), *plain).value();
    write_file(harness.state_file(), old_text);

    std::string repaired;
    {
        auto first = harness.start();
        ASSERT_TRUE(first) << first.error().chain_text();
        repaired = file_text(harness.state_file());
        first->core->shutdown();
    }
    ASSERT_NE(repaired, old_text);
    auto saved = harness.load_saved_state();
    ASSERT_TRUE(saved) << saved.error().chain_text();
    EXPECT_EQ(saved->schemaVersion, 4u);
    EXPECT_EQ(saved->settings.relayUrl, model::default_relay_url());
    ASSERT_TRUE(saved->group);
    EXPECT_TRUE(saved->group->state.internet.has_value());
    // The own member takes this computer's name (the host's, as the name is not a custom one).
    EXPECT_EQ(saved->group->state.members[0].name, saved->device.identity.name);
    EXPECT_NE(saved->group->state.members[0].name, "Old desk name");
    ASSERT_EQ(saved->group->state.layout.size(), 2u);
    // This computer's node follows the displays the start read.
    const auto& layout = saved->group->state.layout;
    auto own = std::ranges::find(layout, saved->device.identity.id, &model::LayoutNode::deviceId);
    ASSERT_NE(own, layout.end());
    EXPECT_EQ(own->displays, harness.displays.list_local_displays());

    auto second = harness.start();
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_EQ(file_text(harness.state_file()), repaired);
    EXPECT_EQ(core::device_identity(*second->core).id, old_state().device.identity.id);
}

} // namespace
} // namespace velmora::testing
